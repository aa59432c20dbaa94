// tavrin_editor_snapshot: builds a processor and its editor in this process, optionally
// imports instruments and sets up a state (favourites, a search, a drag, a held load, an
// update answer, an open menu or dialog), shows one page in one theme and writes the
// editor as a 940 x 650 PNG. The settings live in a temporary folder for the run, so the
// user's own library and settings are neither read nor changed. The same arguments give
// the same bytes.

#include "editor/BrindleAudioProcessorEditor.h"
#include "host/XErrorHandler.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>

namespace
{
    int usage()
    {
        std::cerr << "usage: tavrin_editor_snapshot --out <file.png> [--page play|sound|library|settings]\n"
                     "         [--theme classic|modern] [--instrument <file.sf2|.sfz> ...] [--bank <n> --program <n>]\n"
                     "         [--param <id>=<value> ...] [--rename <library>=<name> ...]\n"
                     "         [--favourite <library>:<bank>:<program> ...] [--favourites] [--search <text>]\n"
                     "         [--drag-over] [--hold-load] [--update-answer <version document>]\n"
                     "         [--open <combo box id>|save-as]\n";
        return 2;
    }

    bool deliverUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return true;
    }

    void deliver (int milliseconds)   { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    juce::Component* findById (juce::Component& parent, const juce::String& id)
    {
        if (parent.getComponentID() == id)
            return &parent;
        for (auto* child : parent.getChildren())
            if (auto* found = findById (*child, id))
                return found;
        return nullptr;
    }

    /** Whether a user could open box: it is enabled and shown within the editor. A hidden
        box's menu would open at the screen's corner. */
    bool canBeOpened (const juce::ComboBox& box, const juce::Component& editor)
    {
        if (! box.isEnabled())
            return false;
        for (const juce::Component* c = &box; c != nullptr && c != &editor; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return box.isParentOf (&editor) || editor.isParentOf (&box);
    }

    juce::StringArray openableBoxes (juce::Component& parent, const juce::Component& editor)
    {
        juce::StringArray ids;
        for (auto* child : parent.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && canBeOpened (*box, editor))
                ids.add (" " + box->getComponentID());
            ids.addArray (openableBoxes (*child, editor));
        }
        return ids;
    }

    struct Options
    {
        juce::File out;
        std::vector<juce::File> instruments;
        juce::String page = "play", theme = "classic", search, updateAnswer, open;
        int bank = -1, program = -1;
        bool favouritesView = false, dragOver = false, holdLoad = false;
        std::vector<std::pair<juce::String, float>> parameters;   // real values, set after the load
        std::vector<std::pair<int, juce::String>> renames;
        std::vector<std::array<int, 3>> favourites;
    };

    /** Keeps a load of one library waiting on the restore thread, so the editor shows a
        load in progress: the restore thread publishes the path, then waits for the library
        lock, which this thread holds until the object ends. */
    class HeldLoad
    {
    public:
        HeldLoad (BrindleAudioProcessor& p, const juce::String& path) : processor (p)
        {
            const juce::ScopedLock stall (processor.getCallbackLock());
            processor.startBackgroundRestore (path, 0, 0);
            const auto end = juce::Time::getMillisecondCounter() + 20000u;
            while (processor.getEditorSnapshot().currentSoundFontPath != path)
                if (juce::Time::getMillisecondCounter() > end)
                    return;
            processor.getLibraryLock().enter();
            held = true;
        }

        ~HeldLoad()
        {
            if (held)
                processor.getLibraryLock().exit();
            deliverUntil ([this] { return ! processor.isRestoreInProgress(); }, 120000);
        }

        bool isHeld() const noexcept   { return held; }

    private:
        BrindleAudioProcessor& processor;
        bool held = false;
    };

    bool anotherWindowShows (const juce::Component& editor)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window != &editor && window->isShowing())
                return true;
        return false;
    }

    // A caret blinks on a timer of its own: in the picture it shows exactly where its field
    // has the keyboard focus, whenever the picture is taken.
    void settleCarets (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* caret = dynamic_cast<juce::CaretComponent*> (child))
            {
                auto* field = caret->findParentComponentOfClass<juce::TextEditor>();
                caret->setVisible (field != nullptr && field->hasKeyboardFocus (true));
            }
            settleCarets (*child);
        }
    }

    /** The editor's picture with every other window of this process (a pop-up menu, a
        dialog) drawn over it where it lies on the screen. */
    juce::Image picture (juce::Component& editor)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i))
                settleCarets (*window);

        auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        juce::Graphics g (image);
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window != &editor && window->isVisible())
                g.drawImageAt (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f),
                               window->getScreenX() - editor.getScreenX(), window->getScreenY() - editor.getScreenY());
        return image;
    }

    int run (const Options& options)
    {
        BrindleAudioProcessor processor;
        sharedEditorTheme = options.theme == "modern" ? 1 : 0;

        for (size_t i = 0; i < options.instruments.size(); ++i)
        {
            // Imports run one after another; the last is loaded unless its load is to be held.
            const auto& file = options.instruments[i];
            const bool load = i + 1 == options.instruments.size() && ! options.holdLoad;
            if (! processor.importSoundFont (file, load)
                || ! deliverUntil ([&] { return ! processor.isRestoreInProgress(); }, 120000))
            {
                std::cerr << "could not import " << file.getFullPathName() << ": "
                          << processor.getEditorSnapshot().statusMessage << "\n";
                return 1;
            }
        }
        if (options.bank >= 0 && options.program >= 0 && ! options.holdLoad)
            processor.selectProgram (options.bank, options.program);
        for (const auto& [index, name] : options.renames)
            if (! processor.renameLibrary (index, name))
            {
                std::cerr << "could not rename library " << index << "\n";
                return 2;
            }
        for (const auto& [library, bank, program] : options.favourites)
            if (! processor.toggleFavorite (library, bank, program))
            {
                std::cerr << "no library " << library << " to mark a favourite of\n";
                return 2;
            }

        // The patch's own sound settings arrive with the asynchronous update first.
        deliver (100);
        for (const auto& [id, value] : options.parameters)
        {
            auto* parameter = processor.getValueTreeState().getParameter (id);
            if (parameter == nullptr)
            {
                std::cerr << "no parameter " << id << "\n";
                return 2;
            }
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        std::unique_ptr<HeldLoad> held;
        if (options.holdLoad)
        {
            // The last import: the one the options name last (imports stand before starter sounds).
            const auto libraries = processor.getEditorSnapshot().libraries;
            const auto last = std::find_if (libraries.rbegin(), libraries.rend(),
                                            [] (const ImportedLibrary& entry) { return ! entry.isIncludedContent; });
            if (last == libraries.rend())
                return usage();
            held = std::make_unique<HeldLoad> (processor, last->storedFilePath);
            if (! held->isHeld())
            {
                std::cerr << "could not hold the load\n";
                return 1;
            }
        }

        std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<BrindleAudioProcessorEditor*> (created.get());
        if (editor == nullptr)
            return 1;
        // On the screen and focused, as in a host: a pop-up menu opens beside it and stays
        // open only while a window of the process has the focus. So that the pointer lights
        // up no widget, the editor takes no mouse events and the pointer goes to the
        // screen's far corner.
        editor->setTopLeftPosition (0, 0);
        editor->setInterceptsMouseClicks (false, false);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            juce::Desktop::setMousePosition (display->totalArea.getBottomRight() - juce::Point<int> (1, 1));

        if (options.page == "sound")         editor->onSoundTab();
        else if (options.page == "library")  editor->onLibraryBrowserTab();
        else if (options.page == "settings") editor->onSettingsTab();
        else                                 editor->onMainTab();
        deliver (100);

        if (options.favouritesView)
            if (auto* button = dynamic_cast<juce::Button*> (findById (*editor, options.page == "library" ? "favouritesFilterButton"
                                                                                                        : "favouritesModeButton")))
                button->triggerClick();
        deliver (50);
        if (options.search.isNotEmpty())
            if (auto* field = dynamic_cast<juce::TextEditor*> (findById (*editor, options.page == "library" ? "librarySearchField"
                                                                                                           : "bankSearchField")))
            {
                field->setText (options.search, true);
                field->moveCaretToTop (false);
            }
        if (options.dragOver)
            static_cast<juce::FileDragAndDropTarget*> (editor)->fileDragEnter ({ "/instrument.sf2" }, 470, 325);

        // Change messages and posted refreshes arrive before the picture is taken.
        deliver (300);
        if (options.updateAnswer.isNotEmpty()
            && ! deliverUntil ([&] { auto* label = findById (*editor, "updateLabel"); return label != nullptr && label->isVisible(); },
                               10000))
        {
            std::cerr << "no update answer shown\n";
            return 1;
        }

        if (options.open == "save-as")
        {
            if (auto* button = dynamic_cast<juce::Button*> (findById (*editor, "saveAsButton")))
                button->triggerClick();
        }
        else if (options.open.isNotEmpty())
        {
            auto* box = dynamic_cast<juce::ComboBox*> (findById (*editor, options.open));
            if (box == nullptr || ! canBeOpened (*box, *editor))
            {
                std::cerr << "no combo box " << options.open << " that can be opened on this page; these can:"
                          << openableBoxes (*editor, *editor).joinIntoString (" ") << "\n";
                return 2;
            }
            box->showPopup();
        }
        // The menu or dialog comes up at the window system's pace; a dialog's field then takes
        // the focus.
        if (options.open.isNotEmpty()
            && ! deliverUntil ([&]
                               {
                                   if (! anotherWindowShows (*editor))
                                       return false;
                                   auto* focused = juce::Component::getCurrentlyFocusedComponent();
                                   return options.open != "save-as" || dynamic_cast<juce::TextEditor*> (focused) != nullptr;
                               }, 20000))
        {
            std::cerr << "the " << options.open << " window did not come up\n";
            return 1;
        }
        deliver (300);

        const auto image = picture (*editor);
        options.out.deleteFile();
        juce::FileOutputStream stream (options.out);
        juce::PNGImageFormat png;
        const bool written = stream.openedOk() && png.writeImageToStream (image, stream);

        juce::PopupMenu::dismissAllActiveMenus();
        editor->removeFromDesktop();
        created.reset();
        held.reset();
        if (! written)
        {
            std::cerr << "could not write " << options.out.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "Wrote " << options.out.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        return 0;
    }
}

int main (int argc, char* argv[])
{
    // On an X server without a window manager the framework sets window properties with
    // atoms that do not exist there (BadAtom); without a handler that ends the process.
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI framework;

    Options options;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        // Arguments are UTF-8, like the paths and names they carry.
        const auto arg = juce::String::fromUTF8 (argv[i]);
        const auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String(); };
        if (arg == "--out")                options.out = cwd.getChildFile (next());
        else if (arg == "--page")          options.page = next();
        else if (arg == "--theme")         options.theme = next();
        else if (arg == "--instrument")    options.instruments.push_back (cwd.getChildFile (next()));
        else if (arg == "--bank")          options.bank = next().getIntValue();
        else if (arg == "--program")       options.program = next().getIntValue();
        else if (arg == "--favourites")    options.favouritesView = true;
        else if (arg == "--search")        options.search = next();
        else if (arg == "--drag-over")     options.dragOver = true;
        else if (arg == "--hold-load")     options.holdLoad = true;
        else if (arg == "--update-answer") options.updateAnswer = next();
        else if (arg == "--open")          options.open = next();
        else if (arg == "--param" || arg == "--rename")
        {
            const auto pair = next();
            const auto key = pair.upToFirstOccurrenceOf ("=", false, false);
            const auto value = pair.fromFirstOccurrenceOf ("=", false, false);
            if (arg == "--param")
                options.parameters.emplace_back (key, value.getFloatValue());
            else
                options.renames.emplace_back (key.getIntValue(), value);
        }
        else if (arg == "--favourite")
        {
            const auto parts = juce::StringArray::fromTokens (next(), ":", {});
            if (parts.size() != 3)
                return usage();
            options.favourites.push_back ({ parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue() });
        }
        else                               return usage();
    }
    if (options.out == juce::File()
        || ! juce::StringArray { "play", "sound", "library", "settings" }.contains (options.page)
        || ! juce::StringArray { "classic", "modern" }.contains (options.theme)
        || (options.holdLoad && options.instruments.empty()))
        return usage();

    // Everything the processor reads and writes goes to a folder of this run. Its path shows
    // on the Settings page, so it is always the same one: runs take turns, and a folder
    // left by a run that did not finish is emptied first.
    juce::InterProcessLock oneRunAtATime ("tavrin-editor-snapshot");
    const juce::InterProcessLock::ScopedLockType turn (oneRunAtATime);
    if (! turn.isLocked())
    {
        std::cerr << "could not take the run's folder\n";
        return 1;
    }
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavrin-editor-snapshot");
    scratch.deleteRecursively();
    for (const auto& [variable, folder] : { std::pair { "XDG_CONFIG_HOME", "config" },
                                            std::pair { "XDG_DATA_DIRS", "data" },
                                            std::pair { "HOME", "home" } })
    {
        const auto path = scratch.getChildFile (folder);
        path.createDirectory();
        setenv (variable, path.getFullPathName().toRawUTF8(), 1);
    }
    // The Settings page asks for an update check: it reads the given answer, or finds no
    // document, and asks no server.
    const auto versionDocument = scratch.getChildFile ("version.json");
    if (options.updateAnswer.isNotEmpty())
        versionDocument.replaceWithText (options.updateAnswer);
    setenv ("OSKELUND_VERSION_URL", versionDocument.getFullPathName().toRawUTF8(), 1);

    const int result = run (options);
    scratch.deleteRecursively();
    return result;
}
