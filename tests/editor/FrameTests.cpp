/*
 * Tests the editor's frame: its fixed 940 by 650 size, the four tab buttons, the status, message
 * and patch labels, which patch buttons are enabled, each widget's bounds and visibility per page,
 * and how loading states read. Most tests use the EditorTest fixture under the name FrameTest and
 * reach a page through showPage, which clicks that page's tab and then delivers posted messages
 * before anything is checked. One plain test feeds hand-built EditorSnapshot values to the
 * editor's static text functions. The pixel tests render snapshots in both themes and count rows
 * or pixels that stand out from a nearby background pixel.
 */
#include "EditorTestFixture.h"
#include "PageTestSupport.h"

#include "plugin/LoadingTestSupport.h"
#include "plugin/TestInstrument.h"

using FrameTest = EditorTest;

namespace
{
    // The enumerators run 0 to 3 in this order, which is the number the bounds test prints in its
    // trace.
    enum Page { play, sound, libraryBrowser, settings };

    // The tab click alone is not enough: deliverPosted runs whatever the click posted, so
    // visibility and bounds are read after the page switch has been handled.
    void showPage (BrindleAudioProcessorEditor& editor, Page page)
    {
        // Every enumerator has a case and there is no default, so a Page value outside the enum
        // would click nothing.
        switch (page)
        {
            case play:           editor.mainTabButton.triggerClick(); break;
            case sound:          editor.soundTabButton.triggerClick(); break;
            case libraryBrowser: editor.libraryBrowserTabButton.triggerClick(); break;
            case settings:       editor.settingsTabButton.triggerClick(); break;
        }
        EditorTest::deliverPosted();
    }
}

// Both sizes are checked again at the end of the bounds test, after every page switch.
TEST_F (FrameTest, OpensAtItsFixedSizeWithFourTabs)
{
    EXPECT_EQ (editor->getWidth(), 940);
    EXPECT_EQ (editor->getHeight(), 650);

    // Each pair is a component id and the text its button must show.
    const std::pair<const char*, const char*> tabs[] = {
        { "mainTabButton", "Play" },
        { "soundTabButton", "Sound" },
        { "libraryBrowserTabButton", "Library Browser" },
        { "settingsTabButton", "Settings" },
    };
    for (const auto& [id, text] : tabs)
    {
        auto& tab = find<juce::TextButton> (id);
        EXPECT_EQ (tab.getButtonText(), text) << id;
        EXPECT_TRUE (tab.isVisible()) << id;
    }
}

// A fresh editor with no library loaded: the status line explains how to start and the message
// line stays empty.
TEST_F (FrameTest, NothingLoadedShowsHowToStartAndDisablesPatchButtons)
{
    EXPECT_EQ (find<juce::Label> ("statusLabel").getText(),
               "No patch loaded. Drag and drop an SF2 or SFZ file here, or click Import SF2/SFZ to get started.");
    EXPECT_EQ (find<juce::Label> ("messageLabel").getText(), "");
    EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "No patch loaded");
    EXPECT_EQ (find<juce::Label> ("currentPatchTitleLabel").getText(), "Current Patch");
    EXPECT_EQ (editor->wordmarkLabel.getText(), "Tavrin");

    // The four patch buttons need a loaded patch, while Import stays enabled so the user can
    // start.
    for (const char* id : { "unloadButton", "saveButton", "saveAsButton", "resetButton" })
        EXPECT_FALSE (find<juce::Button> (id).isEnabled()) << id;
    EXPECT_TRUE (find<juce::Button> ("importButton").isEnabled());

    // Opens on the Play view: Main page groups shown, the other pages hidden.
    EXPECT_EQ (editor->currentPage, 0);
    EXPECT_EQ (editor->mainSubPage, 0);
    EXPECT_TRUE (find<juce::Component> ("currentPatchLabel").isVisible());
    EXPECT_TRUE (find<juce::Component> ("mainPresetList").isVisible());
    EXPECT_FALSE (find<juce::Component> ("knob0").isVisible());
    EXPECT_FALSE (find<juce::Component> ("libraryList").isVisible());
    EXPECT_FALSE (find<juce::Component> ("storageFolderField").isVisible());

    // The Library File box holds only "None" and is disabled while there is no library.
    auto& libraryFile = find<juce::ComboBox> ("libraryFileComboBox");
    ASSERT_TRUE (editor->libraries.empty());
    EXPECT_FALSE (libraryFile.isEnabled());
    EXPECT_EQ (libraryFile.getNumItems(), 1);
    EXPECT_EQ (libraryFile.getItemText (0), "None");
}

// A row whose bounds are an empty rectangle checks only visibility; for example the sound page row
// for mainPresetList checks just that it is hidden.
TEST_F (FrameTest, WidgetBoundsAndVisibilityOnEveryPage)
{
    struct Row
    {
        Page page;
        const char* id;
        juce::Rectangle<int> bounds;
        bool visible;
    };
    const Row rows[] = {
        { play, "mainTabButton", { 384, 26, 106, 52 }, true },
        { play, "soundTabButton", { 502, 26, 106, 52 }, true },
        { play, "libraryBrowserTabButton", { 620, 26, 162, 52 }, true },
        { play, "settingsTabButton", { 794, 26, 120, 52 }, true },
        { play, "product-wordmark", { 24, 36, 330, 50 }, true },
        { play, "importButton", { 652, 91, 148, 28 }, true },
        { play, "unloadButton", { 810, 91, 106, 28 }, true },
        { play, "statusLabel", { 24, 108, 612, 22 }, true },
        { play, "messageLabel", { 24, 130, 892, 14 }, true },
        { play, "currentPatchTitleLabel", { 42, 158, 214, 20 }, true },
        { play, "currentPatchLabel", { 42, 178, 214, 26 }, true },
        { play, "saveButton", { 24, 90, 62, 30 }, false },
        { play, "storageTitleLabel", { 58, 314, 824, 22 }, false },
        { sound, "saveButton", { 24, 90, 62, 30 }, true },
        { sound, "saveAsButton", { 94, 90, 100, 30 }, true },
        { sound, "resetButton", { 202, 90, 152, 30 }, true },
        { sound, "currentPatchLabel", { 42, 178, 214, 26 }, true },
        { sound, "mainPresetList", {}, false },
        { libraryBrowser, "currentPatchLabel", {}, false },
        { libraryBrowser, "saveButton", {}, false },
        { libraryBrowser, "importButton", { 652, 91, 148, 28 }, true },
        { settings, "storageTitleLabel", { 58, 314, 824, 22 }, true },
        { settings, "useDefaultStorageButton", { 764, 346, 118, 34 }, true },
        { settings, "chooseFolderButton", { 622, 346, 134, 34 }, true },
        { settings, "storageFolderField", { 58, 346, 554, 34 }, true },
        { settings, "appThemeTitleLabel", { 58, 392, 824, 22 }, true },
        { settings, "appThemeComboBox", { 58, 424, 200, 34 }, true },
        { settings, "versionTitleLabel", { 58, 470, 824, 22 }, true },
        { settings, "getLatestVersionButton", { 706, 502, 176, 34 }, true },
        { settings, "checkButton", { 570, 502, 128, 34 }, true },
        { settings, "versionLabel", { 58, 502, 92, 34 }, true },
        { settings, "updateLabel", { 158, 502, 402, 34 }, false },
        { settings, "restoreStarterSoundsButton", { 662, 548, 220, 34 }, true },
        { settings, "starterSoundsTitleLabel", { 58, 548, 604, 34 }, true },
        { settings, "storageNoteLabel", {}, true },
        { settings, "currentPatchLabel", {}, false },
        { settings, "presetComboBox", {}, false },
    };

    // showPage runs for every row, even when the previous row showed the same page, so clicking
    // the tab of the page already shown must leave bounds and visibility as they were.
    for (const auto& row : rows)
    {
        showPage (*editor, row.page);
        const auto& component = *findComponent (row.id);
        SCOPED_TRACE (juce::String (row.id) + " on page " + juce::String (static_cast<int> (row.page)));
        EXPECT_EQ (component.isVisible(), row.visible);
        // The empty-rectangle rows skip this bounds check.
        if (! row.bounds.isEmpty())
        {
            EXPECT_EQ (component.getBounds(), row.bounds);
        }
    }

    EXPECT_EQ (editor->getWidth(), 940);
    EXPECT_EQ (editor->getHeight(), 650);
}

// For each shown page, only its tab takes the accent button colour and main text colour; the other
// three take the outline colour and secondary text colour.
TEST_F (FrameTest, TheTabOfTheShownViewIsColouredActive)
{
    const std::pair<Page, const char*> pages[] = {
        { play, "mainTabButton" }, { sound, "soundTabButton" },
        { libraryBrowser, "libraryBrowserTabButton" }, { settings, "settingsTabButton" },
    };
    for (const auto& [page, activeId] : pages)
    {
        showPage (*editor, page);
        for (const char* id : { "mainTabButton", "soundTabButton", "libraryBrowserTabButton", "settingsTabButton" })
        {
            const auto& tab = find<juce::TextButton> (id);
            const bool active = juce::String (id) == activeId;
            SCOPED_TRACE (juce::String (id) + " with " + activeId + " shown");
            EXPECT_EQ (tab.findColour (juce::TextButton::buttonColourId),
                       active ? BrindleAudioProcessorEditor::accentColour() : BrindleAudioProcessorEditor::outlineColour());
            EXPECT_EQ (tab.findColour (juce::TextButton::textColourOffId),
                       active ? BrindleAudioProcessorEditor::textColour() : BrindleAudioProcessorEditor::secondaryTextColour());
        }
    }
}

// The generated SF2 holds one looped sine; the processor's restore finishes first, then pumpUntil
// waits for the editor to pick up hasInstrument.
TEST_F (FrameTest, LoadedInstrumentShowsItsLibraryAndPatch)
{
    const auto file = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("source"), "Bright.sf2");
    ASSERT_TRUE (processor->importSoundFont (file, true));
    ASSERT_TRUE (loadingtest::waitForRestore (*processor));
    ASSERT_TRUE (pumpUntil ([this] { return editor->hasInstrument; }));

    EXPECT_EQ (find<juce::Label> ("statusLabel").getText(), "Loaded: Bright");
    // The patch line reads "[bank:program] name", here bank 0, program 5... rather program 0 with
    // the preset "Sine".
    EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "[0:0] Sine");
    EXPECT_EQ (find<juce::Label> ("messageLabel").getText(), processor->getEditorSnapshot().statusMessage);
    for (const char* id : { "unloadButton", "saveButton", "saveAsButton", "resetButton" })
        EXPECT_TRUE (find<juce::Button> (id).isEnabled()) << id;

    // Unloading goes through the same wait: the processor's restore, then the editor's
    // hasInstrument turning false.
    press ("unloadButton");
    ASSERT_TRUE (loadingtest::waitForRestore (*processor));
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->hasInstrument; }));
    EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "No patch loaded");
    EXPECT_FALSE (find<juce::Button> ("unloadButton").isEnabled());
}

// While a HeldLoad is alive the load stays in progress; leaving its scope lets the load finish.
TEST_F (FrameTest, WhileALoadIsHeldTheEditorSaysLoading)
{
    const auto file = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("source"), "Held.sf2");
    {
        loadingtest::HeldLoad held (*processor, file.getFullPathName());
        ASSERT_TRUE (held.isHeld());
        // Calling refreshFromProcessor pulls the held state into the labels at once instead of
        // pumping messages.
        editor->refreshFromProcessor();

        EXPECT_EQ (find<juce::Label> ("statusLabel").getText(), "Loading library in the background");
        EXPECT_EQ (find<juce::Label> ("messageLabel").getText(), "Loading selected soundbank...");
        EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "Loading...");
        EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getTooltip(), "Loading selected soundbank...");
    }
    ASSERT_TRUE (loadingtest::waitForRestore (*processor));
    ASSERT_TRUE (pumpUntil ([this] { return editor->hasInstrument && ! editor->restoreInProgress; }));
    EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "[0:0] Sine");
}

// No editor is built here: the status, message, patch and library texts are computed only from a
// snapshot and the given indices.
TEST (FrameTexts, StatusMessageAndPatchRulesOverSnapshots)
{
    ImportedLibrary piano;
    piano.displayName = "Piano Library";
    PresetInfo pianoPreset;
    pianoPreset.bank = 0;
    pianoPreset.program = 5;
    pianoPreset.name = "Piano";

    // Presets are set only when an instrument is loaded; a snapshot at bank 128, program 3 finds
    // no preset with those numbers, so its patch text is "[128:3]" with no name.
    const auto makeSnapshot = [&] (bool instrument, bool restoring, int bank, int program, const juce::String& status)
    {
        EditorSnapshot s;
        s.hasInstrument = instrument;
        s.restoreInProgress = restoring;
        s.bank = bank;
        s.program = program;
        s.statusMessage = status;
        s.loadedFileName = "Grand.sf2";
        s.libraries = { piano };
        if (instrument)
            s.presets = { pianoPreset };
        return s;
    };

    // selected and playing index the snapshot's one-entry library list; -1 gives the library text
    // "None", while an index beyond the list, such as 3 or 7, gives "Nothing loaded".
    struct Case
    {
        const char* name;
        EditorSnapshot snapshot;
        int selected, playing;
        juce::String customPreset;
        juce::String status, message, patch, library;
    };
    // Traced: "loaded in library" plays index 0, so the status reads "Loaded: Piano Library" and
    // the patch "[0:5] Piano" from bank 0, program 5; with no library the file name "Grand.sf2"
    // stands in.
    const Case cases[] = {
        { "nothing", makeSnapshot (false, false, 0, 0, "Import an SF2 or SFZ to get started."), -1, -1, {},
          "No patch loaded. Drag and drop an SF2 or SFZ file here, or click Import SF2/SFZ to get started.", "",
          "No patch loaded", "None" },
        { "nothing, other status", makeSnapshot (false, false, 0, 0, "Removed it."), 3, 3, {},
          "No patch loaded. Drag and drop an SF2 or SFZ file here, or click Import SF2/SFZ to get started.", "Removed it.",
          "No patch loaded", "Nothing loaded" },
        { "loaded in library", makeSnapshot (true, false, 0, 5, "Ready"), 0, 0, {},
          "Loaded: Piano Library", "Ready", "[0:5] Piano", "Piano Library" },
        { "loaded, no library", makeSnapshot (true, false, 128, 3, "Ready"), -1, -1, {},
          "Loaded: Grand.sf2", "Ready", "[128:3]", "Grand.sf2" },
        { "another library selected, its load failed", makeSnapshot (true, false, 0, 5, "missing"), 1, 0, {},
          "Loaded: Piano Library", "missing", "[0:5] Piano", "Piano Library" },
        { "custom preset wins", makeSnapshot (true, false, 0, 5, "Ready"), 0, 0, "Warm Pad",
          "Loaded: Piano Library", "Ready", "Warm Pad", "Piano Library" },
        { "restoring, library", makeSnapshot (true, true, 0, 5, "x"), 0, 0, {},
          "Loading library in the background: Piano Library", "Loading selected soundbank...", "[0:5] Piano", "Piano Library" },
        { "restoring, index beyond list", makeSnapshot (false, true, 0, 0, "x"), 7, 7, {},
          "Loading library in the background", "Loading selected soundbank...", "No patch loaded", "Nothing loaded" },
    };

    // A start-up notice stands beside whatever the line says, once.
    const juce::String notice ("Changes cannot be saved: the settings folder cannot be written (/x).");
    // The snapshot is taken by value, so each case gets its own copy with the notice set.
    const auto withNotice = [&notice] (EditorSnapshot s) { s.notice = notice; return s; };
    // The status and the notice are joined with ". ", or just a space when the status already ends
    // in a period; the get-started message gives way to the notice alone, and a status equal to
    // the notice shows it once.
    const std::pair<EditorSnapshot, juce::String> noticeCases[] {
        { withNotice (makeSnapshot (true, false, 0, 5, "Loaded small2.sf2")), "Loaded small2.sf2. " + notice },
        { withNotice (makeSnapshot (true, false, 0, 5, "Ready.")), "Ready. " + notice },
        { withNotice (makeSnapshot (true, true, 0, 5, "x")), "Loading selected soundbank... " + notice },
        { withNotice (makeSnapshot (false, false, 0, 0, "Import an SF2 or SFZ to get started.")), notice },
        { withNotice (makeSnapshot (false, false, 0, 0, notice)), notice },
    };
    for (const auto& [snapshot, message] : noticeCases)
        EXPECT_EQ (BrindleAudioProcessorEditor::messageLineText (snapshot), message);

    // Each case is checked against all four text functions under its name as the trace.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (BrindleAudioProcessorEditor::statusLineText (c.snapshot, c.selected, c.playing), c.status);
        EXPECT_EQ (BrindleAudioProcessorEditor::messageLineText (c.snapshot), c.message);
        EXPECT_EQ (BrindleAudioProcessorEditor::currentPatchText (c.customPreset, c.snapshot), c.patch);
        EXPECT_EQ (BrindleAudioProcessorEditor::loadedLibraryText (c.snapshot, c.playing), c.library);
    }
}

// The empty library list's hint has two sentences; drawn on one line, the second ("Use
// Import SF2/SFZ or drag files here.") was cut by the ellipsis. Each is drawn on its own line.
TEST_F (FrameTest, EmptyLibraryHintShowsEachOfItsLinesOnALineOfItsOwn)
{
    // The library browser page shows the list, which is empty here, so its hint is drawn.
    showPage (*editor, libraryBrowser);
    ASSERT_TRUE (editor->libraries.empty());

    for (const int theme : { 0, 1 })
    {
        SCOPED_TRACE (theme);
        setTheme (theme);
        const auto image = snapshot();
        // The scan leaves out a 16 pixel margin inside the list's bounds.
        const auto area = editor->libraryList.getBounds().reduced (16);

        // Rows holding text: some pixel differs clearly from the row's left end.
        int bands = 0;
        // A row counts as text when any pixel differs from the row's leftmost pixel beyond a
        // tolerance of 40; bands counts each start of a run of text rows, so one line of text
        // gives 1 and two lines give 2.
        bool inText = false;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto background = image.getPixelAt (area.getX(), y);
            bool text = false;
            for (int x = area.getX(); x < area.getRight() && ! text; ++x)
                text = ! pagetest::near (image.getPixelAt (x, y), background, 40);
            bands += text && ! inText ? 1 : 0;
            inText = text;
        }
        EXPECT_EQ (bands, 2);
    }
}

// What start-up found (a settings folder that takes no changes, a settings file set aside)
// was replaced at once by the default library's "Loading ..." and "Loaded ...". The message
// line keeps it beside the load's status, drawn in either theme, until the user acts.
TEST_F (FrameTest, StartUpNoticesStayOnTheMessageLineWhileTheDefaultLibraryLoads)
{
    // The instrument file is written once and reused for both themes.
    const auto instrument = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("sounds"), "small2.sf2");

    for (const int theme : { 0, 1 })
    {
        SCOPED_TRACE (theme == 1 ? "Modern" : "Classic");
        // The editor is closed before the processor it shows is reset, and the maker folder is
        // wiped before it is seeded, so each theme starts from the same notices and default
        // library.
        closeEditor();
        processor.reset();
        appData.makerFolder().deleteRecursively();
        loadingtest::seedStartUpNoticesAndDefaultLibrary (appData.makerFolder(), instrument);
        setTheme (theme);
        makeProcessor();
        openEditor();
        // Start-up settings are unblocked only after the editor is open, so the editor sees the
        // notices and then the default library's load.
        loadingtest::unblockStartUpSettings();

        auto& line = find<juce::Label> ("messageLabel");
        // The wait ends only when the load is done and the message line already shows the loaded
        // status, so the notices are checked beside it, not before.
        ASSERT_TRUE (pumpUntil ([&] { return editor->hasInstrument && ! editor->restoreInProgress
                                             && line.getText().startsWith ("Loaded small2.sf2"); }));
        const auto text = line.getText();
        EXPECT_TRUE (text.contains ("Changes cannot be saved: the settings folder cannot be written (")) << text;
        EXPECT_TRUE (text.contains ("sound_presets.xml could not be read; it was kept as")) << text;
        // The tooltip repeats the whole line, which may be too long to draw in full.
        EXPECT_EQ (line.getTooltip(), text);
        EXPECT_TRUE (line.isVisible());

        // Drawn: the line holds text in ink that stands out from the background beside it.
        const auto image = snapshot();
        const auto bounds = line.getBounds();
        // The background is sampled 4 pixels left of the label, at its vertical centre.
        const auto background = image.getPixelAt (bounds.getX() - 4, bounds.getCentreY());
        int ink = 0;
        // Alpha is forced to 1 on both colours so the contrast compares opaque colours; a pixel
        // counts as ink above a contrast of 2.0.
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
                if (pagetest::contrast (image.getPixelAt (x, y).withAlpha (1.0f), background.withAlpha (1.0f)) > 2.0)
                    ++ink;
        EXPECT_GT (ink, 200);

        // The user's next action on the open editor takes its place.
        press ("unloadButton");
        // After the unload finishes, a second wait gives the message line time to drop the notice.
        ASSERT_TRUE (pumpUntil ([&] { return ! editor->hasInstrument && ! editor->restoreInProgress; }));
        ASSERT_TRUE (pumpUntil ([&] { return ! line.getText().contains ("Changes cannot be saved"); }));
    }
}
