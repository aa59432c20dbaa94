// tavrin_editor_snapshot: builds a processor and its editor in this process, optionally
// imports an instrument, shows one page in one theme and writes the editor as a
// 940 x 650 PNG. The settings live in a temporary folder for the run, so the user's own
// library and settings are neither read nor changed.

#include "editor/BrindleAudioProcessorEditor.h"

#include <cstdlib>
#include <iostream>

namespace
{
    int usage()
    {
        std::cerr << "usage: tavrin_editor_snapshot --out <file.png> [--page play|sound|library|settings]\n"
                     "                              [--theme classic|modern] [--instrument <file.sf2|.sfz>]\n"
                     "                              [--bank <n> --program <n>] [--param <id>=<value> ...]\n";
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

    struct Options
    {
        juce::File out, instrument;
        juce::String page = "play", theme = "classic";
        int bank = -1, program = -1;
        std::vector<std::pair<juce::String, float>> parameters;   // real values, set after the load
    };

    int run (const Options& options)
    {
        BrindleAudioProcessor processor;
        sharedEditorTheme = options.theme == "modern" ? 1 : 0;

        if (options.instrument != juce::File())
        {
            if (! processor.importSoundFont (options.instrument, true)
                || ! deliverUntil ([&] { return ! processor.isRestoreInProgress(); }, 120000))
            {
                std::cerr << "could not load " << options.instrument.getFullPathName() << ": "
                          << processor.getEditorSnapshot().statusMessage << "\n";
                return 1;
            }
            if (options.bank >= 0 && options.program >= 0)
                processor.selectProgram (options.bank, options.program);
        }

        // The patch's own sound settings arrive with the asynchronous update first.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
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

        std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<BrindleAudioProcessorEditor*> (created.get());
        if (editor == nullptr)
            return 1;

        if (options.page == "sound")         editor->onSoundTab();
        else if (options.page == "library")  editor->onLibraryBrowserTab();
        else if (options.page == "settings") editor->onSettingsTab();
        else                                 editor->onMainTab();

        // Change messages and posted refreshes arrive before the picture is taken.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        options.out.deleteFile();
        juce::FileOutputStream stream (options.out);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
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
    juce::ScopedJuceInitialiser_GUI framework;

    Options options;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        if (arg == "--out")             options.out = cwd.getChildFile (next());
        else if (arg == "--page")       options.page = next();
        else if (arg == "--theme")      options.theme = next();
        else if (arg == "--instrument") options.instrument = cwd.getChildFile (next());
        else if (arg == "--bank")       options.bank = next().getIntValue();
        else if (arg == "--program")    options.program = next().getIntValue();
        else if (arg == "--param")
        {
            const auto pair = next();
            options.parameters.emplace_back (pair.upToFirstOccurrenceOf ("=", false, false),
                                             pair.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
        }
        else                            return usage();
    }
    if (options.out == juce::File()
        || ! juce::StringArray { "play", "sound", "library", "settings" }.contains (options.page)
        || ! juce::StringArray { "classic", "modern" }.contains (options.theme))
        return usage();

    // Everything the processor reads and writes goes to a folder of this run.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("tavrin-snapshot", {}, false);
    for (const auto& [variable, folder] : { std::pair { "XDG_CONFIG_HOME", "config" },
                                            std::pair { "XDG_DATA_DIRS", "data" },
                                            std::pair { "HOME", "home" } })
    {
        const auto path = scratch.getChildFile (folder);
        path.createDirectory();
        setenv (variable, path.getFullPathName().toRawUTF8(), 1);
    }
    // The Settings page asks for an update check: it finds no document and asks no server.
    setenv ("OSKELUND_VERSION_URL", scratch.getChildFile ("no-version.json").getFullPathName().toRawUTF8(), 1);

    const int result = run (options);
    scratch.deleteRecursively();
    return result;
}
