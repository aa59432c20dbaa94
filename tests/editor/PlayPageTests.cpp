#include "EditorTestFixture.h"
#include "GlyphRecorder.h"
#include "PageTestSupport.h"

#include "editor/EditorText.h"

#include "plugin/LibraryTestSupport.h"

using namespace loadingtest;

namespace
{
    /** Two libraries in library_state.xml before the processor is made: "Banked" (Piano 0:0,
        Strings 0:5, Kit 128:0, Kit Two 128:3) and "Sine" (Sine 0:0, Sine Five 0:5), with
        the favourites Kit of Banked and Sine Five of Sine.
    */
    class PlayPage : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            banked = pagetest::writeBankedSf2 (instruments());
            sine = processortest::writeLoopedSineSf2 (instruments());
            seedLibraryState ({ library (librarytest::hexA, banked, pagetest::bankedPresets(), "Banked"),
                                library (librarytest::hexB, sine, pagetest::sinePresets(), "Sine") },
                              { { librarytest::hexA, 128, 0 }, { librarytest::hexB, 0, 5 } });
            makeProcessor();
            openEditor();
        }

        juce::File instruments() const { return appData.root().getChildFile ("instruments"); }

        /** Chooses a "Library File" item as a user does (0 is "None"). */
        void chooseLibraryItem (int item)
        {
            find<juce::ComboBox> ("libraryFileComboBox").setSelectedItemIndex (item, juce::sendNotificationSync);
        }

        /** Waits for the restore thread and the editor's refresh after it. */
        void settle()
        {
            deliverChanges();   // a choice that reaches the processor through posted messages starts its load
            ASSERT_TRUE (waitForRestore (*processor));
            deliverChanges();
        }

        juce::StringArray rowTitles() const
        {
            juce::StringArray titles;
            for (const auto& row : editor->mainRows)
                titles.add (row.title);
            return titles;
        }

        static juce::StringArray itemsOf (juce::ComboBox& box)
        {
            juce::StringArray items;
            for (int i = 0; i < box.getNumItems(); ++i)
                items.add (box.getItemText (i));
            return items;
        }

        juce::File banked, sine;
    };
}

// Library, bank, preset and list row chosen through the widgets: the processor loads and
// selects each, and the widgets then show what it reports.
TEST_F (PlayPage, ChoosingLibraryBankAndPresetLoadsThem)
{
    auto& bankBox = find<juce::ComboBox> ("bankComboBox");
    auto& presetBox = find<juce::ComboBox> ("presetComboBox");
    auto& list = find<juce::ListBox> ("mainPresetList");
    auto& engine = processor->getEngine();

    chooseLibraryItem (1);
    settle();
    auto snapshot = processor->getEditorSnapshot();
    EXPECT_EQ (snapshot.currentSoundFontPath, banked.getFullPathName());
    EXPECT_EQ (snapshot.selectedLibraryIndex, 0);
    EXPECT_EQ (itemsOf (bankBox), juce::StringArray ({ "Bank 0", "Bank 128 (Drums)" }));
    EXPECT_EQ (bankBox.getSelectedItemIndex(), 0);
    EXPECT_EQ (itemsOf (presetBox), juce::StringArray ({ "[0:0] Piano", "[0:5] Strings" }));
    EXPECT_EQ (presetBox.getSelectedItemIndex(), 0);
    EXPECT_EQ (rowTitles(), juce::StringArray ({ "Piano", "Strings" }));
    EXPECT_EQ (list.getSelectedRow(), 0);
    EXPECT_EQ (find<juce::Label> ("mainListHeaderLabel").getText(), "Bank Presets  (2)");
    EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "[0:0] Piano");

    struct Step { const char* name; std::function<void()> act; int bank, program; int selectedRow; };
    const Step steps[] = {
        { "bank 128", [&] { bankBox.setSelectedItemIndex (1, juce::sendNotificationSync); }, 128, 0, 0 },
        { "preset Kit Two", [&] { presetBox.setSelectedItemIndex (1, juce::sendNotificationSync); }, 128, 3, 1 },
        { "row Kit", [&] { list.selectRow (0); }, 128, 0, 0 },
        { "bank 0", [&] { bankBox.setSelectedItemIndex (0, juce::sendNotificationSync); }, 0, 0, 0 },
        { "row Strings", [&] { list.selectRow (1); }, 0, 5, 1 },
    };
    for (const auto& step : steps)
    {
        step.act();
        settle();
        EXPECT_EQ (engine.getCurrentBank(), step.bank) << step.name;
        EXPECT_EQ (engine.getCurrentProgram(), step.program) << step.name;
        EXPECT_EQ (editor->currentProgram, step.program) << step.name;
        EXPECT_EQ (list.getSelectedRow(), step.selectedRow) << step.name;
    }
    EXPECT_EQ (presetBox.getText(), "[0:5] Strings");

    chooseLibraryItem (2);
    settle();
    snapshot = processor->getEditorSnapshot();
    EXPECT_EQ (snapshot.currentSoundFontPath, sine.getFullPathName());
    EXPECT_EQ (snapshot.selectedLibraryIndex, 1);
    EXPECT_EQ (rowTitles(), juce::StringArray ({ "Sine", "Sine Five" }));
}

// A popup choice travels two posted messages: the menu's result reaches the box, which
// selects the chosen item and posts its change callback. A refresh delivered after either
// step refills the box; the choice still acts on the item the user picked, never on the
// one the refill put back (that ended at 0:0, or reloaded Banked, before).
TEST_F (PlayPage, APopupChoiceActsOnThePickedItemWhenARefreshComesBeforeItsCallback)
{
    auto& bankBox = find<juce::ComboBox> ("bankComboBox");
    auto& libraryBox = find<juce::ComboBox> ("libraryFileComboBox");
    auto& engine = processor->getEngine();

    // Box listeners are told of a change just before its onChange runs.
    struct RefreshFirst : juce::ComboBox::Listener
    {
        std::function<void()> refresh;
        void comboBoxChanged (juce::ComboBox*) override   { if (auto r = std::exchange (refresh, nullptr)) r(); }
    };

    struct Case
    {
        const char* name;
        juce::ComboBox& box;
        juce::String item;
        juce::String path;
        int bank, program;
    };
    const Case cases[] = {
        { "Bank 128 while 0:5 plays", bankBox, "Bank 128 (Drums)", banked.getFullPathName(), 128, 0 },
        { "Sine while Banked plays", libraryBox, "Sine", sine.getFullPathName(), 0, 0 },
    };
    for (const auto& c : cases)
        for (const bool beforeOnChange : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (beforeOnChange ? ", refresh before onChange" : ", refresh before the menu's result"));
            chooseLibraryItem (1);
            settle();
            ASSERT_TRUE (processor->selectProgram (0, 5));
            settle();
            ASSERT_EQ (bankBox.getText(), "Bank 0");
            ASSERT_EQ (libraryBox.getText(), "Banked");

            RefreshFirst listener;
            const auto refresh = [this] { editor->changeListenerCallback (processor.get()); };
            c.box.addListener (&listener);
            ASSERT_TRUE (pagetest::pressPopupItem (c.box, c.item));
            if (beforeOnChange)
                listener.refresh = refresh;
            else
                refresh();
            settle();
            c.box.removeListener (&listener);

            EXPECT_EQ (engine.getLoadedPath(), c.path);
            EXPECT_EQ (engine.getCurrentBank(), c.bank);
            EXPECT_EQ (engine.getCurrentProgram(), c.program);
            EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
        }
}

// The list itself changes before the menu's result arrives: Banked is removed, so the
// picked Sine moves up and Third takes its place in the box. The result then picks nothing
// (the box shows the library again) rather than Third.
TEST_F (PlayPage, APopupResultForAListThatChangedMeanwhilePicksNothing)
{
    const auto thirdFile = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("downloads"), "Third.sf2");
    ASSERT_TRUE (processor->importSoundFont (thirdFile, false));
    chooseLibraryItem (1);
    settle();
    auto& libraryBox = find<juce::ComboBox> ("libraryFileComboBox");
    ASSERT_EQ (itemsOf (libraryBox), juce::StringArray ({ "None", "Banked", "Sine", "Third" }));
    const auto third = editor->libraries[2];

    ASSERT_TRUE (pagetest::pressPopupItem (libraryBox, "Sine"));
    ASSERT_TRUE (processor->removeLibrary (0));
    editor->changeListenerCallback (processor.get());
    settle();

    const auto snapshot = processor->getEditorSnapshot();
    EXPECT_NE (snapshot.currentSoundFontPath, third.storedFilePath);
    EXPECT_NE (processor->getEngine().getLoadedPath(), third.storedFilePath);
    EXPECT_NE (snapshot.selectedLibraryIndex, 1) << "Third's index now";
    EXPECT_EQ (libraryBox.getSelectedItemIndex(), snapshot.selectedLibraryIndex + 1);
}

// A library chosen while another one's load is held waits for it, and is what the
// processor holds in the end.
TEST_F (PlayPage, LibraryChosenDuringAHeldLoadIsLoadedAfterIt)
{
    {
        HeldLoad held (*processor, banked.getFullPathName());
        ASSERT_TRUE (held.isHeld());
        processor->notifyStateChanged();   // the held request was started without a status
        deliverChanges();
        EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "Loading...");

        chooseLibraryItem (2);
        deliverChanges();
        EXPECT_EQ (find<juce::ComboBox> ("libraryFileComboBox").getSelectedItemIndex(), 2);
    }
    settle();

    const auto snapshot = processor->getEditorSnapshot();
    EXPECT_EQ (snapshot.currentSoundFontPath, sine.getFullPathName());
    EXPECT_EQ (snapshot.selectedLibraryIndex, 1);
    EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "[0:0] Sine");
    EXPECT_EQ (rowTitles(), juce::StringArray ({ "Sine", "Sine Five" }));
}

// A library whose file is not an instrument, or that holds no presets: nothing is loaded,
// the bank choice is disabled, the list is empty with the plain header, and the message
// line says what the processor said.
TEST_F (PlayPage, FailedLoadAndLibraryWithoutPresets)
{
    const auto broken = librarytest::makeFile (instruments().getChildFile ("broken.sf2"), "this is no SoundFont");
    Sf2Writer empty;
    empty.addSample ("sine", Sf2Writer::sine (441, 100.0));
    const auto noPresets = instruments().getChildFile ("empty.sf2");
    empty.writeTo (noPresets);
    seedLibraryState ({ library (librarytest::hexA, broken, pagetest::sinePresets(), "Broken"),
                        library (librarytest::hexB, noPresets, {}, "Empty") });

    for (const int item : { 1, 2 })
    {
        SCOPED_TRACE (item);
        makeProcessor();
        openEditor();
        chooseLibraryItem (item);
        settle();

        const auto snapshot = processor->getEditorSnapshot();
        EXPECT_FALSE (snapshot.hasInstrument);
        EXPECT_TRUE (snapshot.statusMessage.isNotEmpty());
        EXPECT_EQ (find<juce::Label> ("messageLabel").getText(), snapshot.statusMessage);
        EXPECT_FALSE (find<juce::ComboBox> ("bankComboBox").isEnabled());
        EXPECT_TRUE (editor->mainRows.empty());
        EXPECT_EQ (find<juce::Label> ("mainListHeaderLabel").getText(), "Bank Presets");
        EXPECT_FALSE (find<juce::TextButton> ("addFavouriteButton").isEnabled());
    }
}

// Sine's file is gone while Banked plays: choosing Sine through the library box, the
// favourites list or the search results fails, and every page goes on showing Banked.
TEST_F (PlayPage, FailedChoiceWhileAnotherInstrumentPlaysLeavesThePlayingOneSelected)
{
    chooseLibraryItem (1);
    settle();
    ASSERT_TRUE (sine.deleteFile());

    const auto expectBankedShown = [this]
    {
        settle();
        const auto snapshot = processor->getEditorSnapshot();
        EXPECT_TRUE (snapshot.statusMessage.contains ("missing"));
        EXPECT_EQ (snapshot.selectedLibraryIndex, 0);
        EXPECT_EQ (find<juce::ComboBox> ("libraryFileComboBox").getText(), "Banked");
        EXPECT_EQ (find<juce::Label> ("statusLabel").getText(), "Loaded: Banked");
    };

    chooseLibraryItem (2);
    expectBankedShown();
    EXPECT_EQ (rowTitles(), juce::StringArray ({ "Piano", "Strings" }));

    find<juce::TextButton> ("favouritesModeButton").triggerClick();
    settle();
    ASSERT_EQ (rowTitles(), juce::StringArray ({ "Kit", "Sine Five" }));
    find<juce::ListBox> ("mainPresetList").selectRow (1);
    expectBankedShown();

    editor->onLibraryBrowserTab();
    find<juce::TextEditor> ("librarySearchField").setText ("sine five", true);
    settle();
    ASSERT_EQ (editor->searchRows.size(), 1u);
    find<juce::ListBox> ("searchResultsList").selectRow (0);
    expectBankedShown();
}

// The Library Browser's list keeps a library selected whose file is missing (it is where
// such a library is removed); Banked plays on. Everything that names or acts on the playing
// patch goes by Banked: the status line, the library box above the list, the FAV marks
// (Sine's favourite 0:5 is not Banked's Strings) and Add Favourite.
TEST_F (PlayPage, AMissingLibrarySelectedInTheBrowserIsNotTakenForThePlayingOne)
{
    chooseLibraryItem (1);
    settle();
    ASSERT_TRUE (sine.deleteFile());

    editor->onLibraryBrowserTab();
    find<juce::ListBox> ("libraryList").selectRow (1);
    settle();
    ASSERT_EQ (processor->getEditorSnapshot().selectedLibraryIndex, 1);
    ASSERT_TRUE (processor->getEditorSnapshot().statusMessage.contains ("missing"));
    EXPECT_EQ (find<juce::ListBox> ("libraryList").getSelectedRow(), 1);

    EXPECT_EQ (find<juce::Label> ("statusLabel").getText(), "Loaded: Banked");
    editor->onMainTab();
    EXPECT_EQ (find<juce::ComboBox> ("libraryFileComboBox").getText(), "Banked");
    ASSERT_EQ (rowTitles(), juce::StringArray ({ "Piano", "Strings" }));
    for (const auto& row : editor->mainRows)
    {
        EXPECT_EQ (row.libraryIndex, 0) << row.title;
        EXPECT_FALSE (row.isFavorite) << row.title;
    }

    ASSERT_EQ (find<juce::ListBox> ("mainPresetList").getSelectedRow(), 0);
    press ("addFavouriteButton");
    settle();
    EXPECT_TRUE (processor->isFavorite (0, 0, 0));
    EXPECT_FALSE (processor->isFavorite (1, 0, 0));

    // The playing row of the results is Banked's.
    editor->onLibraryBrowserTab();
    ASSERT_GE (editor->selectedSearchRow, 0);
    EXPECT_EQ (editor->searchRows[static_cast<size_t> (editor->selectedSearchRow)].libraryIndex, 0);
}

// The list in both modes with the search, as one table. The patch playing is Kit (128:0)
// of Banked, a favourite; Sine Five of Sine is the other favourite.
TEST_F (PlayPage, ListModesAndSearch)
{
    chooseLibraryItem (1);
    settle();
    find<juce::ComboBox> ("bankComboBox").setSelectedItemIndex (1, juce::sendNotificationSync);
    settle();

    auto& search = find<juce::TextEditor> ("bankSearchField");
    struct Case
    {
        const char* query;
        bool favourites;
        juce::StringArray rows;
        int selected;
        const char* header;
    };
    const Case cases[] = {
        { "", false, { "Kit", "Kit Two" }, 0, "Bank Presets  (2)" },
        { "  KIT two ", false, { "Kit Two" }, -1, "Bank Presets  (1)" },
        { "program 3", false, { "Kit Two" }, -1, "Bank Presets  (1)" },
        { "piano", false, {}, -1, "Bank Presets  (0)" },
        { "", true, { "Kit", "Sine Five" }, 0, "Favourites  (2)" },
        { "[0:5]", true, { "Sine Five" }, -1, "Favourites  (1)" },
        { "banked", true, { "Kit" }, 0, "Favourites  (1)" },
        { "strings", true, {}, -1, "Favourites  (0)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.query) + (c.favourites ? " (favourites)" : " (bank)"));
        find<juce::TextButton> (c.favourites ? "favouritesModeButton" : "bankModeButton").triggerClick();
        search.setText (c.query);
        settle();

        EXPECT_EQ (rowTitles(), c.rows);
        EXPECT_EQ (find<juce::ListBox> ("mainPresetList").getSelectedRow(), c.selected);
        EXPECT_EQ (find<juce::Label> ("mainListHeaderLabel").getText(), c.header);
        EXPECT_EQ (find<juce::Label> ("findPresetLabel").getText(), c.favourites ? "Find Favourite" : "Find Preset");
        EXPECT_EQ (search.getTextToShowWhenEmpty(), c.favourites ? "Search favourite instruments" : "Search presets in this bank");
    }

    // A favourite row of another library loads that library and patch.
    search.setText ("");
    settle();
    find<juce::ListBox> ("mainPresetList").selectRow (1);
    settle();
    const auto snapshot = processor->getEditorSnapshot();
    EXPECT_EQ (snapshot.currentSoundFontPath, sine.getFullPathName());
    EXPECT_EQ (snapshot.selectedLibraryIndex, 1);
    EXPECT_EQ (processor->getEngine().getCurrentProgram(), 5);
    EXPECT_EQ (find<juce::ListBox> ("mainPresetList").getSelectedRow(), 1);
}

// "None" and Unload while a load is held: the load finishes first, then the unload, so
// nothing is loaded, no library is selected and a saved state holds no instrument.
TEST_F (PlayPage, NoneAndUnloadDuringAHeldLoadLeaveNothingLoaded)
{
    for (const bool useNone : { true, false })
    {
        SCOPED_TRACE (useNone ? "None" : "Unload");
        makeProcessor();
        openEditor();
        chooseLibraryItem (2);
        settle();
        ASSERT_TRUE (find<juce::TextButton> ("unloadButton").isEnabled());

        {
            ASSERT_TRUE (processor->selectLibrary (0));
            HeldLoad held (*processor, banked.getFullPathName());
            ASSERT_TRUE (held.isHeld());
            processor->notifyStateChanged();
            deliverChanges();

            if (useNone)
                chooseLibraryItem (0);
            else
                find<juce::TextButton> ("unloadButton").triggerClick();
            deliverChanges();
        }
        settle();

        const auto snapshot = processor->getEditorSnapshot();
        EXPECT_FALSE (snapshot.hasInstrument);
        EXPECT_EQ (snapshot.selectedLibraryIndex, -1);
        EXPECT_EQ (processor->getEngine().getLoadedPath(), "");
        EXPECT_EQ (treeOf (stateOf (*processor))["sf2Path"].toString(), "");
        EXPECT_EQ (find<juce::ComboBox> ("libraryFileComboBox").getSelectedItemIndex(), 0);
        EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "No patch loaded");
    }
}

// Add Favourite follows the selected row, and stays disabled while a load runs: Bank-mode
// rows then pair the new library with the old instrument's patches.
TEST_F (PlayPage, AddFavouriteFollowsTheRowAndWaitsForALoad)
{
    auto& button = find<juce::TextButton> ("addFavouriteButton");
    chooseLibraryItem (1);
    settle();
    ASSERT_EQ (find<juce::ListBox> ("mainPresetList").getSelectedRow(), 0);
    EXPECT_TRUE (button.isEnabled());
    EXPECT_EQ (button.getButtonText(), "Add Favourite");

    button.triggerClick();
    settle();
    EXPECT_TRUE (processor->isFavorite (0, 0, 0));
    EXPECT_EQ (button.getButtonText(), "Remove Favourite");
    EXPECT_TRUE (editor->mainRows[0].isFavorite);

    {
        ASSERT_TRUE (processor->selectLibrary (1));
        HeldLoad held (*processor, sine.getFullPathName());
        ASSERT_TRUE (held.isHeld());
        processor->notifyStateChanged();
        deliverChanges();
        ASSERT_TRUE (editor->restoreInProgress);
        EXPECT_FALSE (button.isEnabled());

        button.triggerClick();
        editor->onToggleMainListFavorite();
        deliverChanges();
        EXPECT_FALSE (processor->isFavorite (1, 0, 0)) << "no favourite recorded during the load";
    }
    settle();
    EXPECT_TRUE (button.isEnabled());
    EXPECT_EQ (button.getButtonText(), "Add Favourite");
}

// A right click on a row that is not selected selects it (and so plays it) before its
// click arrives; the row is reached through the list's components.
TEST_F (PlayPage, RightClickSelectsTheRowFirst)
{
    chooseLibraryItem (1);
    settle();
    auto& list = find<juce::ListBox> ("mainPresetList");
    ASSERT_EQ (list.getSelectedRow(), 0);

    const juce::Point<int> inSecondRow (20, list.getRowHeight() + list.getRowHeight() / 2);
    auto* row = list.getComponentAt (inSecondRow);
    ASSERT_NE (row, nullptr);
    ASSERT_NE (row, &list);
    const auto position = row->getLocalPoint (&list, inSecondRow).toFloat();
    const auto right = juce::ModifierKeys::rightButtonModifier;
    row->mouseDown (pagetest::mouseAt (*row, position, 1, right));
    row->mouseUp (pagetest::mouseAt (*row, position, 1, right));
    // A menu's window is made during the click. The framework closes it by itself soon
    // after in a process without a focused window, so it is looked for at once.
    const bool fileRowMenu = juce::PopupMenu::dismissAllActiveMenus();
    settle();

    EXPECT_EQ (list.getSelectedRow(), 1);
    EXPECT_EQ (processor->getEngine().getCurrentProgram(), 5);
    EXPECT_FALSE (fileRowMenu) << "no menu for a preset of the file";

    // A custom preset row: chosen first, then its menu opens.
    ASSERT_TRUE (processor->addCustomPreset ("My Strings"));
    settle();
    list.selectRow (0);
    settle();
    ASSERT_EQ (processor->getActiveCustomPresetName(), "");
    ASSERT_EQ (rowTitles(), juce::StringArray ({ "Piano", "Strings", "My Strings" }));

    const juce::Point<int> inThirdRow (20, 2 * list.getRowHeight() + list.getRowHeight() / 2);
    auto* customRow = list.getComponentAt (inThirdRow);
    ASSERT_NE (customRow, nullptr);
    const auto customPosition = customRow->getLocalPoint (&list, inThirdRow).toFloat();
    customRow->mouseDown (pagetest::mouseAt (*customRow, customPosition, 1, right));
    customRow->mouseUp (pagetest::mouseAt (*customRow, customPosition, 1, right));
    const bool customRowMenu = juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (list.getSelectedRow(), 2);
    EXPECT_EQ (processor->getActiveCustomPresetName(), "My Strings") << "chosen before its menu opened";
    EXPECT_TRUE (customRowMenu) << "the custom preset's menu";
    settle();
}

// Typed text in the performance rows: units, out-of-range and non-finite text, read through
// the real sliders into the parameters.
TEST_F (PlayPage, PerformanceRowsReadTypedText)
{
    struct Case { const char* slider; const char* parameter; const char* text; float value; const char* shown; };
    const Case cases[] = {
        { "masterVolumeSlider", paramid::masterVolume, "1.2 x", 1.2f, "1.20 x" },
        { "masterVolumeSlider", paramid::masterVolume, "nan", 0.0f, "0.00 x" },
        { "masterVolumeSlider", paramid::masterVolume, "9", 1.5f, "1.50 x" },
        { "polyphonySlider", paramid::polyphony, "1000", 256.0f, "256" },
        { "polyphonySlider", paramid::polyphony, "inf", 8.0f, "8" },
        { "transposeSlider", paramid::transpose, "-7 st", -7.0f, "-7 st" },
        { "transposeSlider", paramid::transpose, "-inf", 0.0f, "0 st" },
        { "pitchBendRangeSlider", paramid::pitchBendRange, "12", 12.0f, "12 st" },
        { "glissandoSlider", paramid::glissandoTimeMs, "123 ms", 120.0f, "120 ms" },
        { "glissandoSlider", paramid::glissandoTimeMs, "1e999", 0.0f, "0 ms" },
        { "sweepOffsetSlider", paramid::sweepOffsetSemitones, "-30", -24.0f, "-24 st" },
        { "sweepOffsetSlider", paramid::sweepOffsetSemitones, "abc", 0.0f, "0 st" },
    };
    for (const auto& c : cases)
    {
        auto& slider = find<juce::Slider> (c.slider);
        pagetest::typeInto (slider, c.text);
        EXPECT_NEAR (value (*processor, c.parameter), c.value, 1.0e-4f) << c.slider << " " << c.text;
        EXPECT_EQ (pagetest::shownText (slider), c.shown) << c.slider << " " << c.text;
    }

    find<juce::ComboBox> ("glideModeComboBox").setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (value (*processor, paramid::glideMode), 3.0f);
}

// Pixels of the Play view in both themes: the live row's accent bar and its selected card,
// a row that is neither live nor selected, and the list card below the rows.
TEST_F (PlayPage, PixelsInBothThemes)
{
    chooseLibraryItem (1);
    settle();
    const auto list = find<juce::ListBox> ("mainPresetList").getBounds();
    const int rowHeight = find<juce::ListBox> ("mainPresetList").getRowHeight();
    const auto rowCard = [&] (int row)
    {
        return juce::Rectangle<float> ((float) list.getX() + 3.0f, (float) (list.getY() + row * rowHeight) + 2.0f,
                                       (float) list.getWidth() - 6.0f, (float) rowHeight - 4.0f);
    };
    const int rightOfTexts = list.getRight() - 15;

    for (const int theme : { 0, 1 })
    {
        SCOPED_TRACE (theme);
        setTheme (theme);
        editor->repaint();
        const auto image = snapshot();
        const bool modern = theme == 1;
        using Editor = BrindleAudioProcessorEditor;

        const int liveMiddle = list.getY() + rowHeight / 2;
        EXPECT_TRUE (pagetest::near (image.getPixelAt (list.getX() + 8, liveMiddle), Editor::accentColour())) << "live bar";
        EXPECT_TRUE (pagetest::near (image.getPixelAt (rightOfTexts, liveMiddle),
                                     pagetest::cardBodyAt (rowCard (0), Editor::buttonColour(), modern, (float) liveMiddle)));

        const int otherMiddle = liveMiddle + rowHeight;
        const auto otherBody = pagetest::cardBodyAt (rowCard (1), Editor::cardColour(), modern, (float) otherMiddle);
        EXPECT_TRUE (pagetest::near (image.getPixelAt (list.getX() + 8, otherMiddle), otherBody)) << "no bar";
        EXPECT_TRUE (pagetest::near (image.getPixelAt (rightOfTexts, otherMiddle), otherBody));

        const int belowRows = list.getY() + 3 * rowHeight;
        EXPECT_TRUE (pagetest::near (image.getPixelAt (rightOfTexts, belowRows),
                                     pagetest::cardBodyAt ({ 24.0f, 232.0f, 321.0f, 394.0f }, Editor::cardColour(), modern,
                                                           (float) belowRows))) << "the list card";
    }
}

// The list's header in its fixed bounds, for a full bank of 128 presets and a long list of
// favourites: drawn whole (no "...") on one baseline, never wrapped into a second line.
TEST_F (PlayPage, ListHeaderDrawsOnOneLine)
{
    struct BaselineRecorder : GlyphRecorder
    {
        using GlyphRecorder::GlyphRecorder;
        void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            baselines.insert (transform.getTranslationY());
            GlyphRecorder::drawGlyph (glyphNumber, transform);
        }
        std::set<float> baselines;
    };

    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        auto& header = find<juce::Label> ("mainListHeaderLabel");
        for (const auto& text : { editortext::mainListHeader (false, true, 128), editortext::mainListHeader (true, false, 999) })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ": " + text);
            header.setText (text, juce::dontSendNotification);
            juce::Image image (juce::Image::ARGB, header.getWidth(), header.getHeight(), true);
            BaselineRecorder recorder (image);
            {
                juce::Graphics g (recorder);
                header.paintEntireComponent (g, false);
            }
            EXPECT_EQ (recorder.text(), text.removeCharacters (" "));
            EXPECT_EQ (recorder.baselines.size(), 1u);
        }
    }
}

// The Play view's widgets at the fixed size.
TEST_F (PlayPage, Layout)
{
    struct Case { const char* id; juce::Rectangle<int> bounds; };
    std::vector<Case> cases = {
        { "libraryFileLabel", { 306, 158, 370, 20 } }, { "libraryFileComboBox", { 306, 182, 370, 22 } },
        { "bankLabel", { 690, 158, 180, 20 } }, { "bankComboBox", { 690, 182, 180, 22 } },
        { "mainListHeaderLabel", { 42, 248, 91, 28 } }, { "bankModeButton", { 133, 250, 72, 24 } },
        { "favouritesModeButton", { 205, 250, 122, 24 } }, { "findPresetLabel", { 42, 284, 137, 24 } },
        { "addFavouriteButton", { 189, 285, 138, 22 } }, { "bankSearchField", { 42, 314, 285, 30 } },
        { "mainPresetList", { 42, 354, 285, 256 } },
    };
    const char* const controls[] = { "masterVolumeSlider", "polyphonySlider", "transposeSlider", "pitchBendRangeSlider",
                                     "glissandoSlider", "glideModeComboBox", "sweepOffsetSlider" };
    for (int k = 0; k < 7; ++k)
    {
        cases.push_back ({ controls[k], { 535, 259 + 49 * k, 351, 40 } });
        EXPECT_EQ (find<juce::Label> ("performanceRowLabel" + juce::String (k)).getBounds(),
                   juce::Rectangle<int> (377, 264 + 49 * k, 146, 32)) << k;
    }
    for (const auto& c : cases)
    {
        EXPECT_EQ (findComponent (c.id)->getBounds(), c.bounds) << c.id;
        EXPECT_TRUE (findComponent (c.id)->isVisible()) << c.id;
    }
}

// Custom presets join both lists: in Bank mode those of the current bank of the selected
// library, in Favourites mode the favourite ones; the active one is the live row, and
// choosing one loads it.
TEST_F (PlayPage, CustomPresetRows)
{
    chooseLibraryItem (1);
    settle();
    find<juce::ComboBox> ("bankComboBox").setSelectedItemIndex (1, juce::sendNotificationSync);
    settle();
    ASSERT_TRUE (processor->addCustomPreset ("My Kit"));
    settle();

    auto& list = find<juce::ListBox> ("mainPresetList");
    EXPECT_EQ (rowTitles(), juce::StringArray ({ "Kit", "Kit Two", "My Kit" }));
    EXPECT_EQ (editor->mainRows[2].subtitle, juce::String::fromUTF8 ("Custom preset \xe2\x80\xa2 banked"));
    EXPECT_EQ (list.getSelectedRow(), 2) << "the active custom preset is the live row";

    find<juce::TextButton> ("favouritesModeButton").triggerClick();
    settle();
    EXPECT_EQ (rowTitles(), juce::StringArray ({ "Kit", "Sine Five" })) << "not a favourite yet";

    find<juce::TextButton> ("bankModeButton").triggerClick();
    settle();
    find<juce::TextButton> ("addFavouriteButton").triggerClick();
    settle();
    find<juce::TextButton> ("favouritesModeButton").triggerClick();
    settle();
    EXPECT_EQ (rowTitles(), juce::StringArray ({ "Kit", "Sine Five", "My Kit" }));
    EXPECT_EQ (list.getSelectedRow(), 2);

    find<juce::TextButton> ("bankModeButton").triggerClick();
    settle();
    list.selectRow (1);   // Kit Two: the custom preset is no longer active
    settle();
    EXPECT_EQ (processor->getActiveCustomPresetName(), "");
    list.selectRow (2);
    settle();
    EXPECT_EQ (processor->getActiveCustomPresetName(), "My Kit");
    EXPECT_EQ (find<juce::Label> ("currentPatchLabel").getText(), "My Kit");
    EXPECT_EQ (list.getSelectedRow(), 2);
}

// Two favourites of different libraries with the playing bank and program: only the row of
// the playing library is painted live and selected.
TEST_F (PlayPage, LiveFavouritesOfTwoLibraries)
{
    ASSERT_TRUE (processor->toggleFavorite (0, 0, 0));   // Piano of Banked
    ASSERT_TRUE (processor->toggleFavorite (1, 0, 0));   // Sine of Sine
    chooseLibraryItem (2);
    settle();
    find<juce::TextButton> ("favouritesModeButton").triggerClick();
    settle();

    auto& list = find<juce::ListBox> ("mainPresetList");
    ASSERT_EQ (rowTitles(), juce::StringArray ({ "Piano", "Kit", "Sine", "Sine Five" }));
    EXPECT_EQ (list.getSelectedRow(), 2);

    const auto image = snapshot();
    const auto bounds = list.getBounds();
    const auto accent = BrindleAudioProcessorEditor::accentColour();
    for (const auto& [row, live] : { std::pair { 0, false }, { 1, false }, { 2, true }, { 3, false } })
    {
        const auto bar = image.getPixelAt (bounds.getX() + 8, bounds.getY() + row * list.getRowHeight() + 21);
        EXPECT_EQ (static_cast<bool> (pagetest::near (bar, accent)), live) << row;
    }
}

// The hint over the empty list says what is true: nothing loaded, a load running, a search
// without a match, no favourites at all.
TEST_F (PlayPage, EmptyListHintIsTrueOfTheState)
{
    EXPECT_TRUE (editor->mainRows.empty());
    EXPECT_EQ (editor->mainListHint(), "No instrument loaded.");
    {
        HeldLoad held (*processor, banked.getFullPathName());
        ASSERT_TRUE (held.isHeld());
        editor->refreshFromProcessor();   // as after the user's own choice
        EXPECT_TRUE (editor->mainRows.empty());
        EXPECT_EQ (editor->mainListHint(), "Loading presets...");
    }
    settle();

    auto& search = find<juce::TextEditor> ("bankSearchField");
    search.setText ("no such preset", true);
    settle();
    EXPECT_TRUE (editor->mainRows.empty());
    EXPECT_EQ (editor->mainListHint(), "No presets match this search.");

    press ("favouritesModeButton");
    EXPECT_EQ (editor->mainListHint(), "No favourites match this search.");
    search.setText ({}, true);
    ASSERT_TRUE (processor->toggleFavorite (0, 128, 0));
    ASSERT_TRUE (processor->toggleFavorite (1, 0, 5));
    settle();
    EXPECT_TRUE (editor->mainRows.empty());
    EXPECT_EQ (editor->mainListHint(), "No favourites yet.");
}
