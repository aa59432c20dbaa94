/*
 * Drives the editor's Library Browser page against a real processor through the EditorTest
 * fixture. The LibraryPage fixture writes test SF2 files, imports them, marks a favourite, saves a
 * custom preset and then opens the editor on the browser tab. Tests change state either through
 * the editor's widgets or directly on the processor, then call settle() so that posted change
 * messages reach the editor and any load that started finishes. Only then do they check widgets,
 * snapshots, pixels or drawn glyphs. Several tests change the library list under the editor before
 * it refreshes, to check that actions reach only what the user saw.
 */
#include "EditorTestFixture.h"
#include "GlyphRecorder.h"
#include "LibraryTestFiles.h"
#include "PageTestSupport.h"

#include "editor/LibraryBrowserText.h"
#include "editor/PresetNameDialog.h"
#include "plugin/LoadingTestSupport.h"

namespace
{
    /** Two imported files and one included library, a favourite and an active custom
        preset, with the editor refreshed from them.

        Alpha.sf2: Piano [0:0], Strings [0:5], Brass [10:5]; Beta.sf2: Pad [0:0], Organ
        [0:52] (a favourite); included Starter.sf2: Grand [0:0]; custom preset Warm Pad
        on Alpha [0:0], loaded and active.
    */
    class LibraryPage : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            // The included file is written before makeProcessor, while the two imports below go
            // through importSoundFont on the running processor.
            librarytestfiles::writeSf2 (appData.makerFolder().getChildFile ("IncludedSoundFonts/Starter.sf2"),
                                        { { "Grand", 0, 0 } });
            makeProcessor();
            alphaFile = librarytestfiles::writeSf2 (sources.getChildFile ("Alpha.sf2"),
                                                    { { "Piano", 0, 0 }, { "Strings", 0, 5 }, { "Brass", 10, 5 } });
            betaFile = librarytestfiles::writeSf2 (sources.getChildFile ("Beta.sf2"), { { "Pad", 0, 0 }, { "Organ", 0, 52 } });
            ASSERT_TRUE (processor->importSoundFont (alphaFile, false));
            ASSERT_TRUE (processor->importSoundFont (betaFile, false));
            // Indexes are found by display name because imports are listed before included
            // content, so list order is not the order the files were written.
            alpha = indexOf ("Alpha");
            beta = indexOf ("Beta");
            starter = indexOf ("Starter");
            ASSERT_TRUE (alpha >= 0 && beta >= 0 && starter >= 0);

            // Beta's Organ [0:52] becomes the only favourite. Alpha's Piano [0:0] is then loaded,
            // and its restore must finish before addCustomPreset saves the current sound as Warm
            // Pad, which becomes the active custom preset.
            ASSERT_TRUE (processor->toggleFavorite (beta, 0, 52));
            ASSERT_TRUE (processor->selectLibrary (alpha));
            ASSERT_TRUE (processor->loadImportedPreset (alpha, 0, 0));
            ASSERT_TRUE (loadingtest::waitForRestore (*processor));
            ASSERT_TRUE (processor->addCustomPreset ("Warm Pad"));
            warmPadId = processor->getActiveCustomSoundPreset();

            // The editor opens only after all state exists, and deliverChanges lets its first
            // refresh run so the rows and lists show the fixture.
            openEditor();
            editor->onLibraryBrowserTab();
            deliverChanges();
        }

        // Reads a fresh snapshot each call and returns the first library with exactly this display
        // name, or -1; indexes shift as libraries are added or removed.
        int indexOf (const juce::String& displayName) const
        {
            const auto libraries = processor->getEditorSnapshot().libraries;
            for (size_t i = 0; i < libraries.size(); ++i)
                if (libraries[i].displayName == displayName)
                    return static_cast<int> (i);
            return -1;
        }

        /** The results' titles, joined with ", ". */
        juce::String shownTitles() const
        {
            juce::StringArray titles;
            for (const auto& row : editor->searchRows)
                titles.add (row.title);
            return titles.joinIntoString (", ");
        }

        // Index of the first result row with exactly this title, or -1.
        int rowTitled (const juce::String& title) const
        {
            for (size_t i = 0; i < editor->searchRows.size(); ++i)
                if (editor->searchRows[i].title == title)
                    return static_cast<int> (i);
            return -1;
        }

        void search (const juce::String& query)
        {
            // Passing true sends the change notification, so the editor reacts as it would to
            // typing.
            editor->librarySearchField.setText (query, true);
            settle();
        }

        void click (juce::Button& button)
        {
            // triggerClick posts the click as a message, so settle() is needed for it to be
            // handled.
            button.triggerClick();
            settle();
        }

        /** Waits for a load the editor started and for the refresh that follows it. */
        void settle()
        {
            deliverChanges();   // a choice that reaches the processor through posted messages starts its load
            // An ASSERT inside this void helper returns only from settle, so the calling test goes
            // on with the failure recorded.
            ASSERT_TRUE (loadingtest::waitForRestore (*processor));
            // A second delivery picks up the change posted when the load completes.
            deliverChanges();
        }

        // Import sources sit under the test's app data root, apart from the maker folder that
        // holds included content.
        juce::File sources = appData.root().getChildFile ("sources");
        juce::File alphaFile, betaFile;
        // Stay -1 until SetUp finds each library by name.
        int alpha = -1, beta = -1, starter = -1;
        juce::String warmPadId;
    };
}

TEST_F (LibraryPage, SearchAndFilterChooseTheRowsSummaryAndFavouriteButton)
{
    // Rows: every library's presets in list order, then the custom presets. Imports stand
    // before the included library, though it was listed first.
    struct Case
    {
        const char* query;
        bool favouritesOnly;
        juce::StringArray titles;
    };
    const Case cases[] = {
        { "", false, { "Piano", "Strings", "Brass", "Pad", "Organ", "Grand", "Warm Pad" } },
        { "  [0:5] ", false, { "Strings" } },          // brackets: bank 0, program 5 only
        { "0:5", false, { "Strings", "Brass", "Organ" } },   // plain substring: [10:5] and [0:52] too
        { "PIANO", false, { "Piano" } },
        { "alpha", false, { "Piano", "Strings", "Brass", "Warm Pad" } },   // library name and custom preset's file
        { "starter", false, { "Grand" } },
        { "custom preset", false, { "Warm Pad" } },
        { "", true, { "Organ" } },
        { "beta", true, { "Organ" } },
        { "piano", true, {} },
        { "xyz", false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.query) + (c.favouritesOnly ? " (favourites)" : ""));
        // The filter is set before the query, so the rows rebuilt by the search already use that
        // filter.
        click (c.favouritesOnly ? editor->favouritesFilterButton : editor->allFilterButton);
        search (c.query);

        // The segment of the current filter is highlighted.
        const auto segmentColour = [] (juce::Button& b) { return b.findColour (juce::TextButton::buttonColourId); };
        // Exactly one segment takes the primary colour: the one matching the current filter.
        EXPECT_EQ (segmentColour (editor->favouritesFilterButton),
                   c.favouritesOnly ? BrindleAudioProcessorEditor::primaryButtonColour() : BrindleAudioProcessorEditor::buttonColour());
        EXPECT_EQ (segmentColour (editor->allFilterButton),
                   c.favouritesOnly ? BrindleAudioProcessorEditor::buttonColour() : BrindleAudioProcessorEditor::primaryButtonColour());

        EXPECT_EQ (shownTitles(), c.titles.joinIntoString (", "));
        // The library counts stay at one included and two imports for every filter; only the
        // matching-instruments count follows the shown rows, built with the same helper the page
        // uses.
        EXPECT_EQ (editor->resultsSummaryLabel.getText(),
                   "1 included, 2 imported files, " + librarytext::instruments (static_cast<int> (c.titles.size()), "matching "));

        // A rebuild selects only the playing row: the active custom preset.
        const int live = c.titles.indexOf ("Warm Pad");
        EXPECT_EQ (editor->selectedSearchRow, live);
        EXPECT_EQ (editor->searchResultsList.getSelectedRow(), live);
        // The favourite button is enabled only while a row is selected, and Warm Pad is not a
        // favourite, so its caption stays "Add To Favourites".
        EXPECT_EQ (editor->addToFavouritesButton.isEnabled(), live >= 0);
        EXPECT_EQ (editor->addToFavouritesButton.getButtonText(), "Add To Favourites");
    }
}

TEST_F (LibraryPage, FavouriteButtonTogglesTheSelectedRow)
{
    search ("organ");
    // Organ is a favourite, so selecting it turns the button into Remove.
    editor->searchResultsList.selectRow (rowTitled ("Organ"));
    settle();
    ASSERT_EQ (editor->selectedSearchRow, rowTitled ("Organ"));
    EXPECT_EQ (editor->addToFavouritesButton.getButtonText(), "Remove Favourite");

    // The click clears Beta's [0:52] favourite in the processor, and the caption follows.
    click (editor->addToFavouritesButton);
    EXPECT_FALSE (processor->isFavorite (beta, 0, 52));
    EXPECT_EQ (editor->addToFavouritesButton.getButtonText(), "Add To Favourites");

    // With no favourites left, the favourites filter shows nothing and the button has no row to
    // act on.
    click (editor->favouritesFilterButton);
    EXPECT_EQ (shownTitles(), "");
    EXPECT_FALSE (editor->addToFavouritesButton.isEnabled());

    // A custom preset's favourite is its own flag.
    click (editor->allFilterButton);
    search ("warm");
    editor->searchResultsList.selectRow (rowTitled ("Warm Pad"));
    settle();
    ASSERT_TRUE (editor->addToFavouritesButton.isEnabled());
    // Favouriting the custom preset makes it the only row under the favourites filter, apart from
    // the library favourites.
    click (editor->addToFavouritesButton);
    click (editor->favouritesFilterButton);
    EXPECT_EQ (shownTitles(), "Warm Pad");
}

TEST_F (LibraryPage, SelectingARowLoadsWhatTheProcessorThenReports)
{
    // Choosing Beta in the library list loads its first preset; the snapshot's path, bank and
    // program must equal Beta's stored file and presets[0].
    editor->libraryList.selectRow (beta);
    settle();
    auto snapshot = processor->getEditorSnapshot();

    EXPECT_EQ (snapshot.selectedLibraryIndex, beta);
    EXPECT_EQ (snapshot.currentSoundFontPath, snapshot.libraries[static_cast<size_t> (beta)].storedFilePath);
    EXPECT_EQ (snapshot.bank, snapshot.libraries[static_cast<size_t> (beta)].presets[0].bank);
    EXPECT_EQ (snapshot.program, snapshot.libraries[static_cast<size_t> (beta)].presets[0].program);
    EXPECT_EQ (editor->libraryList.getSelectedRow(), beta);

    // A result of another library switches the library and loads exactly that patch.
    editor->searchResultsList.selectRow (rowTitled ("Brass"));
    settle();
    snapshot = processor->getEditorSnapshot();
    EXPECT_EQ (snapshot.selectedLibraryIndex, alpha);
    // Brass is Alpha's [10:5].
    EXPECT_EQ (snapshot.bank, 10);
    EXPECT_EQ (snapshot.program, 5);
    EXPECT_EQ (editor->searchResultsList.getSelectedRow(), rowTitled ("Brass"));
    EXPECT_EQ (editor->libraryList.getSelectedRow(), alpha);

    // A custom preset loads through its own operation and becomes the playing row.
    editor->searchResultsList.selectRow (rowTitled ("Warm Pad"));
    settle();
    EXPECT_EQ (processor->getActiveCustomSoundPreset(), warmPadId);
    snapshot = processor->getEditorSnapshot();
    // Warm Pad was saved from Alpha's Piano at [0:0], so bank and program return to 0.
    EXPECT_EQ (snapshot.bank, 0);
    EXPECT_EQ (snapshot.program, 0);
    EXPECT_EQ (editor->searchResultsList.getSelectedRow(), rowTitled ("Warm Pad"));
}

TEST_F (LibraryPage, LibraryButtonsFollowTheSelection)
{
    struct Case { int library; bool remove, rename, setDefault; };
    const Case cases[] = {
        { alpha, true, true, true },
        { starter, true, false, true },   // included sounds keep their names
        { -1, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.library);
        // The selection is set on the processor, not through the list, and the list must follow
        // it; -1 clears it and disables all three buttons.
        processor->selectLibrary (c.library);
        settle();
        EXPECT_EQ (editor->removeSelectedButton.isEnabled(), c.remove);
        EXPECT_EQ (editor->renameButton.isEnabled(), c.rename);
        EXPECT_EQ (editor->setDefaultButton.isEnabled(), c.setDefault);
        // The field takes typing only where Rename acts.
        const auto shownName = editor->renameField.getText();
        // A key press of 'x' sent straight to the field tells an editable field from a read-only
        // one.
        editor->renameField.keyPressed (juce::KeyPress ('x', {}, 'x'));
        EXPECT_EQ (editor->renameField.getText() != shownName, c.rename);
        EXPECT_EQ (editor->libraryList.getSelectedRow(), c.library);
    }
}

TEST_F (LibraryPage, TypedNameSurvivesTheStatusMessagesOfALoad)
{
    processor->selectLibrary (beta);
    settle();
    EXPECT_EQ (editor->renameField.getText(), "Beta");
    // Passing false sends no change notification, like text typed but not yet applied with Rename.
    editor->renameField.setText ("Beta Organs", false);

    {
        // HeldLoad keeps a load of Beta's file from finishing inside this block, so the status
        // message and the change delivered here arrive while the editor shows a restore in
        // progress.
        loadingtest::HeldLoad held (*processor, betaFile.getFullPathName());
        ASSERT_TRUE (held.isHeld());
        processor->setStatusMessage ("Loading Beta...");
        deliverChanges();
        EXPECT_TRUE (editor->restoreInProgress);
        // The refresh during the load must not overwrite the typed name with the stored one.
        EXPECT_EQ (editor->renameField.getText(), "Beta Organs");
    }
    settle();
    EXPECT_EQ (editor->renameField.getText(), "Beta Organs");

    // Rename applies the typed text to Beta, and the field keeps showing it.
    click (editor->renameButton);
    EXPECT_EQ (processor->getEditorSnapshot().libraries[static_cast<size_t> (beta)].displayName, "Beta Organs");
    EXPECT_EQ (editor->renameField.getText(), "Beta Organs");

    // Another selection fills the field again; no valid selection empties it.
    processor->selectLibrary (alpha);
    settle();
    EXPECT_EQ (editor->renameField.getText(), "Alpha");
    editor->renameField.setText ("typed", false);
    processor->selectLibrary (-1);
    settle();
    EXPECT_EQ (editor->renameField.getText(), "");
}

TEST_F (LibraryPage, RemoveSelectedRemovesOnlyTheEntryTheUserSaw)
{
    processor->selectLibrary (beta);
    settle();
    // Beta's identifier as the editor last saw it.
    const auto betaId = editor->libraries[static_cast<size_t> (beta)].identifier;

    // The list changes under the editor before it refreshes: Beta's index now holds
    // another entry (or none).
    const auto gammaFile = librarytestfiles::writeSf2 (sources.getChildFile ("Gamma.sf2"), { { "Harp", 0, 0 } });
    // Alpha is removed and Gamma imported on the processor without delivering the change, so the
    // editor's index for Beta now names a different entry.
    ASSERT_TRUE (processor->removeLibrary (alpha));
    ASSERT_TRUE (processor->importSoundFont (gammaFile, false));
    const auto before = processor->getEditorSnapshot().libraries;
    ASSERT_NE (before[static_cast<size_t> (beta)].identifier, betaId);

    // Called while the editor's state is stale, the removal must leave the processor's list
    // unchanged, entry by entry.
    editor->onRemoveSelectedLibrary();
    const auto after = processor->getEditorSnapshot().libraries;
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ (after[i].identifier, before[i].identifier);

    // After the refresh the click removes what the page shows.
    settle();
    const int shown = editor->selectedLibraryIndex;
    ASSERT_GE (shown, 0);
    const auto shownId = editor->libraries[static_cast<size_t> (shown)].identifier;
    click (editor->removeSelectedButton);
    for (const auto& library : processor->getEditorSnapshot().libraries)
        EXPECT_NE (library.identifier, shownId);
    EXPECT_EQ (processor->getEditorSnapshot().libraries.size(), before.size() - 1);
}

TEST_F (LibraryPage, DefaultLibraryIsSetClearedAndLoadedByNewInstances)
{
    processor->selectLibrary (beta);
    settle();
    const auto betaEntry = editor->libraries[static_cast<size_t> (beta)];
    EXPECT_EQ (editor->setDefaultButton.getButtonText(), "Set as Default");

    // Set as Default stores Beta's identifier and flips the caption; the details line then ends in
    // Default.
    click (editor->setDefaultButton);
    EXPECT_EQ (processor->readDefaultLibraryIdentifier(), betaEntry.identifier);
    EXPECT_EQ (editor->setDefaultButton.getButtonText(), "Clear Default");
    EXPECT_TRUE (librarytext::libraryDetails (editor->libraries[static_cast<size_t> (beta)], editor->defaultLibraryIdentifier)
                     .endsWith ("Default"));

    // A new instance starts with the default library loaded.
    makeProcessor();
    ASSERT_TRUE (loadingtest::waitForRestore (*processor));
    auto snapshot = processor->getEditorSnapshot();
    ASSERT_TRUE (juce::isPositiveAndBelow (snapshot.selectedLibraryIndex, static_cast<int> (snapshot.libraries.size())));
    EXPECT_EQ (snapshot.libraries[static_cast<size_t> (snapshot.selectedLibraryIndex)].identifier, betaEntry.identifier);
    EXPECT_EQ (snapshot.currentSoundFontPath, betaEntry.storedFilePath);

    // A new editor is opened on the new processor, and its caption must reflect the stored
    // default.
    openEditor();
    settle();
    EXPECT_EQ (editor->setDefaultButton.getButtonText(), "Clear Default");
    click (editor->setDefaultButton);
    EXPECT_EQ (processor->readDefaultLibraryIdentifier(), "");
    EXPECT_EQ (editor->setDefaultButton.getButtonText(), "Set as Default");

    // With the default cleared, a new instance starts with nothing selected, no restore running
    // and no instrument.
    makeProcessor();
    snapshot = processor->getEditorSnapshot();
    EXPECT_EQ (snapshot.selectedLibraryIndex, -1);
    EXPECT_FALSE (processor->isRestoreInProgress());
    EXPECT_FALSE (snapshot.hasInstrument);
}

// library_state.xml may hold an entry without an identifier; with no default set, it is
// not taken for the default (the button would then clear instead of set).
TEST_F (LibraryPage, EntryWithoutIdentifierIsNeverTakenForAnUnsetDefault)
{
    // Seeds saved state with a single entry that has no identifier, uses Alpha's file and is named
    // Nameless.
    loadingtest::seedLibraryState ({ loadingtest::library ({}, alphaFile, {}, "Nameless") });
    makeProcessor();
    openEditor();
    editor->onLibraryBrowserTab();
    const int nameless = indexOf ("Nameless");
    ASSERT_GE (nameless, 0);
    processor->selectLibrary (nameless);
    settle();
    ASSERT_EQ (editor->libraries[static_cast<size_t> (nameless)].identifier, "");
    // Both strings are empty; an equal but empty pair must not count as the default.
    ASSERT_EQ (editor->defaultLibraryIdentifier, "");

    EXPECT_EQ (editor->setDefaultButton.getButtonText(), "Set as Default");
    EXPECT_FALSE (librarytext::libraryDetails (editor->libraries[static_cast<size_t> (nameless)], editor->defaultLibraryIdentifier)
                      .endsWith ("Default"));
}

TEST_F (LibraryPage, PixelsShowTheDefaultMarkAndThePlayingRowInBothThemes)
{
    // Beta is made the default directly on the processor.
    processor->setDefaultLibrary (beta);
    settle();

    // Both themes are checked because their colours differ.
    for (const int theme : { 0, 1 })
    {
        SCOPED_TRACE (theme);
        setTheme (theme);
        editor->repaint();
        const auto image = snapshot();

        // The library rows' second line: text after the preset count only on the default's row.
        const auto list = editor->libraryList.getBounds();
        for (const int row : { alpha, beta })
        {
            SCOPED_TRACE (row);
            const auto rowArea = editor->libraryList.getRowPosition (row, true) + list.getPosition();
            // The details text with no default identifier is the row's text up to the preset
            // count. Its width in the 12.5 body font plus a 14-pixel left inset gives the point
            // where that text ends.
            const auto countText = librarytext::libraryDetails (editor->libraries[static_cast<size_t> (row)], {});
            const int countEnd = rowArea.getX() + 14
                               + static_cast<int> (std::ceil (BrindleAudioProcessorEditor::bodyFont (12.5f).getStringWidthFloat (countText)));
            // The strip starts 4 pixels past the count and ends 14 pixels before the row's right
            // edge; it is 22 pixels high, starting 31 pixels below the row's top, on the second
            // text line.
            const juce::Rectangle<int> afterCount (countEnd + 4, rowArea.getY() + 31, rowArea.getRight() - 14 - (countEnd + 4), 22);
            ASSERT_GT (afterCount.getWidth(), 20);

            // The card behind the text is even along a line; its right end holds no text.
            bool ink = false;
            for (int y = afterCount.getY(); y < afterCount.getBottom(); ++y)
            {
                const auto card = image.getPixelAt (rowArea.getRight() - 9, y);
                for (int x = afterCount.getX(); x < afterCount.getRight(); ++x)
                    ink = ink || ! pagetest::near (image.getPixelAt (x, y), card, 48);
            }
            // Only Beta, the default, should show text after its count.
            EXPECT_EQ (ink, row == beta);
        }

        // The playing result (the active custom preset) has the accent bar; another row not.
        const auto results = editor->searchResultsList.getBounds();
        const int live = rowTitled ("Warm Pad");
        ASSERT_EQ (editor->searchResultsList.getSelectedRow(), live);
        // The row above the playing one must not have the bar; Warm Pad comes last, so live - 1 is
        // a row.
        for (const int row : { live, live - 1 })
        {
            const auto rowArea = editor->searchResultsList.getRowPosition (row, true) + results.getPosition();
            ASSERT_TRUE (results.contains (rowArea.getCentre()));
            // The bar is sampled 9 pixels in from the row's left edge, at its vertical centre.
            const auto bar = image.getPixelAt (rowArea.getX() + 9, rowArea.getCentreY());
            EXPECT_EQ (static_cast<bool> (pagetest::near (bar, BrindleAudioProcessorEditor::accentColour())), row == live) << row;
        }
    }
}

TEST_F (LibraryPage, WidgetsLieWhereThePageLaysThemOut)
{
    // Expected bounds in editor coordinates for the page's fixed layout; any change to the layout
    // must be mirrored here.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &editor->searchTitleLabel, { 40, 156, 860, 18 } },
        { &editor->librarySearchField, { 40, 182, 860, 26 } },
        { &editor->resultsSummaryLabel, { 40, 208, 860, 20 } },
        { &editor->importedFilesLabel, { 42, 270, 311, 20 } },
        { &editor->libraryList, { 42, 300, 311, 206 } },
        { &editor->renameTitleLabel, { 42, 518, 311, 18 } },
        { &editor->renameField, { 42, 544, 207, 26 } },
        { &editor->renameButton, { 257, 544, 96, 26 } },
        { &editor->removeSelectedButton, { 42, 582, 152, 28 } },
        { &editor->setDefaultButton, { 202, 582, 151, 28 } },
        { &editor->instrumentResultsLabel, { 403, 270, 170, 20 } },
        { &editor->allFilterButton, { 704, 272, 74, 30 } },
        { &editor->favouritesFilterButton, { 778, 272, 120, 30 } },
        { &editor->searchResultsList, { 403, 312, 495, 250 } },
        { &editor->addToFavouritesButton, { 403, 572, 495, 38 } },
    };
    for (const auto& [component, bounds] : expected)
    {
        // The component ID names the widget in a failure message.
        EXPECT_EQ (component->getBounds(), bounds) << component->getComponentID();
        EXPECT_TRUE (component->isVisible()) << component->getComponentID();
    }
    EXPECT_EQ (editor->libraryList.getRowHeight(), 58);
    EXPECT_EQ (editor->searchResultsList.getRowHeight(), 54);
    EXPECT_EQ (editor->setDefaultButton.getTooltip(), "Load this library in every new Tavrin instance");
}

// A click is queued before the change message of a removal made elsewhere (another
// instance, a host state): when it is handled, the index the page showed holds the next
// library. Rename, Set as Default and both favourite buttons act only on the library the
// user saw, like Remove Selected, and the page refreshes instead.
TEST_F (LibraryPage, ActionsQueuedBeforeAListChangeActOnlyOnTheLibraryTheUserSaw)
{
    // Library 1 is the one the user acts on; library 0 is removed under the editor.
    const auto playLibraryOne = [this]
    {
        // Selects the first result row of library 1 that is a library preset rather than a custom
        // preset, then settles so that it plays.
        for (size_t i = 0; i < editor->searchRows.size(); ++i)
            if (editor->searchRows[i].libraryIndex == 1 && editor->searchRows[i].customPresetId.isEmpty())
            {
                editor->searchResultsList.selectRow (static_cast<int> (i));
                break;
            }
        settle();
    };
    // True if any favourite in the snapshot points at this library identifier.
    const auto favouriteOf = [this] (const juce::String& identifier)
    {
        for (const auto& favourite : processor->getEditorSnapshot().favorites)
            if (favourite.libraryIdentifier == identifier)
                return true;
        return false;
    };

    struct Case
    {
        const char* name;
        std::function<juce::Button&()> prepare;
        // actedOn reports whether the action reached next, the entry that moves into index 1 once
        // index 0 is removed.
        std::function<bool (const ImportedLibrary& next)> actedOn;
    };
    const Case cases[] = {
        { "rename",
          [&]() -> juce::Button& { processor->selectLibrary (1); settle(); editor->renameField.setText ("Renamed", false); return editor->renameButton; },
          [&] (const ImportedLibrary& next) { return indexOf ("Renamed") >= 0 || indexOf (next.displayName) < 0; } },
        { "set as default",
          [&]() -> juce::Button& { processor->selectLibrary (1); settle(); return editor->setDefaultButton; },
          [&] (const ImportedLibrary& next) { return processor->readDefaultLibraryIdentifier() == next.identifier; } },
        { "results favourite",
          [&]() -> juce::Button& { playLibraryOne(); return editor->addToFavouritesButton; },
          [&] (const ImportedLibrary& next) { return favouriteOf (next.identifier); } },
        { "play view favourite",
          [&]() -> juce::Button& { playLibraryOne(); editor->onMainTab(); return editor->addFavouriteButton; },
          [&] (const ImportedLibrary& next) { return favouriteOf (next.identifier); } },
    };

    // Each case imports a freshly named file, so the list keeps at least three entries although
    // every case removes one.
    int extra = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = librarytestfiles::writeSf2 (sources.getChildFile ("Extra" + juce::String (++extra) + ".sf2"),
                                                      { { "Harp", 0, 0 } });
        ASSERT_TRUE (processor->importSoundFont (file, false));
        editor->onLibraryBrowserTab();
        settle();
        ASSERT_GE (editor->libraries.size(), 3u);
        // The entry that will stand at index 1 once index 0 is gone.
        const auto next = editor->libraries[2];

        auto& button = c.prepare();
        ASSERT_TRUE (button.isEnabled());
        // The click is only posted here, so it is handled during settle, after removeLibrary has
        // already shifted the list.
        button.triggerClick();
        ASSERT_TRUE (processor->removeLibrary (0));
        settle();

        EXPECT_FALSE (c.actedOn (next));
        EXPECT_EQ (editor->libraries.size(), processor->getEditorSnapshot().libraries.size()) << "the page was refreshed";
    }
}

// Lists are refilled on every change; a row whose number and selection stay the same is
// not repainted by the list itself, so it showed its old content until a tab switch.
TEST_F (LibraryPage, RowsWhoseContentChangedAreRepaintedOnScreen)
{
    // Putting the editor on the desktop gives it a peer, so real repaints can be forced.
    editor->addToDesktop (0);
    editor->setVisible (true);

    struct Case
    {
        const char* name;
        bool playView;
        juce::String title;
        std::function<void()> act;
        std::function<bool (const PresetRow&)> changed;
    };
    // The cases run in order and build on each other: the second finds Cold Pad, the name the
    // first gave Warm Pad, and the third removes Organ's favourite set in SetUp.
    const Case cases[] = {
        { "custom preset renamed", true, "Warm Pad",
          [&] { processor->renameOrDeleteCustomPreset (warmPadId, "Cold Pad", false); },
          [] (const PresetRow& row) { return row.title == "Cold Pad"; } },
        { "favourite added on the Play view", true, "Cold Pad",
          [&] { click (editor->addFavouriteButton); },
          [] (const PresetRow& row) { return row.isFavorite; } },
        { "favourite removed in the Library Browser", false, "Organ",
          [&] { click (editor->addToFavouritesButton); },
          [] (const PresetRow& row) { return ! row.isFavorite; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.playView)
            editor->onMainTab();
        else
            editor->onLibraryBrowserTab();
        auto& list = c.playView ? editor->mainPresetList : editor->searchResultsList;
        // A reference to the editor's own rows, read again after act to see the refreshed row.
        const auto& rows = c.playView ? editor->mainRows : editor->searchRows;
        if (! c.playView)
        {
            // In the browser, Organ is searched for and selected so that it is the selected row.
            search ("organ");
            list.selectRow (0);
            settle();
        }

        int row = -1;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].title == c.title)
                row = static_cast<int> (i);
        ASSERT_GE (row, 0);
        ASSERT_EQ (list.getSelectedRow(), row);

        pagetest::PaintedRows spy (list);
        // Rounds of settle and forced repaints drain any pending paints before the spy is cleared,
        // so only repaints caused by act are counted.
        for (int settled = 0; settled < 3; ++settled)
        {
            settle();
            editor->getPeer()->performAnyPendingRepaintsNow();
        }
        spy.painted.clear();

        c.act();
        settle();
        ASSERT_TRUE (c.changed (rows[static_cast<size_t> (row)]));
        ASSERT_EQ (list.getSelectedRow(), row);
        editor->getPeer()->performAnyPendingRepaintsNow();
        // The changed row must be repainted once even though its index and selection stayed the
        // same.
        EXPECT_EQ (spy.painted.count (row), 1u);
    }
}

TEST_F (LibraryPage, ANewSearchShowsItsResultsFromTheTop)
{
    // With the instrument unloaded, the search rows are rebuilt without it before the list is
    // scrolled.
    processor->unloadInstrument();
    settle();
    auto& viewport = *editor->searchResultsList.getViewport();
    // Scrolling to the last row moves the view away from the top.
    editor->searchResultsList.scrollToEnsureRowIsOnscreen (static_cast<int> (editor->searchRows.size()) - 1);
    ASSERT_GT (viewport.getViewPositionY(), 0);

    search ("a");
    // The results must overflow the view; otherwise a position of 0 would prove nothing.
    ASSERT_GT (static_cast<int> (editor->searchRows.size()) * editor->searchResultsList.getRowHeight(), viewport.getHeight());
    EXPECT_EQ (viewport.getViewPositionY(), 0);
}

// The starter sound's file imported as well: two libraries named "Starter". Wherever only
// the name is shown, the starter sound says what it is.
TEST_F (LibraryPage, AStarterSoundImportedAgainCanBeToldFromItsImport)
{
    const auto starterFile = appData.makerFolder().getChildFile ("IncludedSoundFonts/Starter.sf2");
    // Importing the included file again gives a second library named Starter.
    ASSERT_TRUE (processor->importSoundFont (starterFile, false));
    settle();
    ASSERT_EQ (editor->libraries.size(), 4u);
    const auto imported = editor->libraries[2];   // after the other imports, before the starter sound
    ASSERT_EQ (imported.displayName, "Starter");
    ASSERT_FALSE (imported.isIncludedContent);
    starter = 3;
    ASSERT_TRUE (editor->libraries[3].isIncludedContent);

    auto& box = editor->libraryFileComboBox;
    // Combo box item indexes run one above library indexes: item 4 is the starter sound at 3, and
    // item 3 is the import at 2.
    EXPECT_EQ (box.getItemText (starter + 1), "Starter (starter sound)");
    EXPECT_EQ (box.getItemText (3), "Starter");

    search ("grand");
    ASSERT_EQ (editor->searchRows.size(), 2u);
    // Subtitles are the library name, two spaces and [bank:program]; only the included library
    // carries the suffix.
    EXPECT_EQ (editor->searchRows[0].subtitle, "Starter  [0:0]");
    EXPECT_EQ (editor->searchRows[1].subtitle, "Starter (starter sound)  [0:0]");

    processor->selectLibrary (starter);
    processor->loadImportedLibrary (starter);
    settle();
    // The status line also uses the suffixed name once the starter sound is loaded.
    EXPECT_EQ (editor->statusLabel.getText(), "Loaded: Starter (starter sound)");
}

// Empty results say why; the rename field's placeholder fits the field in every state.
TEST_F (LibraryPage, EmptyResultsHintsAndRenamePlaceholderAreTrueAndWhole)
{
    const auto& rename = find<juce::TextEditor> ("renameField");
    const auto placeholderFits = [&rename]
    {
        const auto text = rename.getTextToShowWhenEmpty();
        // The usable width is the field width minus the left indent, both border sides and a
        // 4-pixel margin.
        const auto usable = rename.getWidth() - rename.getLeftIndent() - rename.getBorder().getLeftAndRight() - 4;
        return text.isNotEmpty() && rename.getFont().getStringWidthFloat (text) <= static_cast<float> (usable);
    };
    EXPECT_TRUE (placeholderFits()) << rename.getTextToShowWhenEmpty();

    search ("no such instrument");
    EXPECT_TRUE (editor->searchRows.empty());
    EXPECT_EQ (editor->resultsHint(), "No instruments match this search.");

    // With an empty search and the favourites filter, turning off Organ's favourite leaves no
    // favourites at all.
    search ({});
    click (find<juce::Button> ("favouritesFilterButton"));
    ASSERT_TRUE (processor->toggleFavorite (beta, 0, 52));   // the only favourite
    settle();
    ASSERT_TRUE (editor->searchRows.empty());
    EXPECT_EQ (editor->resultsHint(), "No favourite instruments yet.");

    // Each library is looked up by name because indexes shift after every removal; deleting Warm
    // Pad as well leaves nothing to list.
    for (const auto* name : { "Alpha", "Beta", "Starter" })
        ASSERT_TRUE (processor->removeLibrary (indexOf (name))) << name;
    ASSERT_TRUE (processor->renameOrDeleteCustomPreset (warmPadId, {}, true));
    settle();
    EXPECT_TRUE (editor->libraries.empty());
    click (find<juce::Button> ("allFilterButton"));
    EXPECT_TRUE (editor->searchRows.empty());
    EXPECT_EQ (editor->resultsHint(), "No instruments yet.");
    // With no library selected, the placeholder asks for a selection and must still fit.
    EXPECT_EQ (rename.getTextToShowWhenEmpty(), "Select a file to rename");
    EXPECT_TRUE (placeholderFits());
}

// Imports stand before the starter sounds right after they are made, as they do when the
// host opens the library again: one order, whichever comes first.
TEST_F (LibraryPage, LibraryOrderIsTheSameAfterReopening)
{
    const auto names = [this]
    {
        juce::StringArray shown;
        // Names are read the way the list model counts its rows.
        for (int i = 0; i < editor->libraryList.getModel()->getNumRows(); ++i)
            shown.add (librarytext::libraryName (editor->libraries, i));
        return shown;
    };
    const juce::StringArray expected { "Alpha", "Beta", "Starter" };
    EXPECT_EQ (names(), expected);
    // Combo box item 1 holds the first library, Alpha.
    EXPECT_EQ (editor->libraryFileComboBox.getItemText (1), "Alpha");

    // The selection follows its entry; a favourite keeps pointing at its library.
    const auto gamma = librarytestfiles::writeSf2 (sources.getChildFile ("Gamma.sf2"), { { "Lead", 0, 0 } });
    // Gamma lands among the imports, before Starter, and is selected at index 2; Beta's favourite
    // must still resolve through Beta's new index.
    ASSERT_TRUE (processor->importSoundFont (gamma, false));
    settle();
    EXPECT_EQ (names(), juce::StringArray ({ "Alpha", "Beta", "Gamma", "Starter" }));
    EXPECT_EQ (editor->selectedLibraryIndex, 2);
    EXPECT_TRUE (processor->isFavorite (indexOf ("Beta"), 0, 52));

    closeEditor();
    // The editor is closed and the processor destroyed before a new one is made, so the order
    // comes from a fresh instance.
    processor.reset();
    makeProcessor();
    openEditor();
    settle();
    EXPECT_EQ (names(), juce::StringArray ({ "Alpha", "Beta", "Gamma", "Starter" }));
}

// Library names, typed searches, folder paths and the preset name dialog draw Chinese,
// Japanese and Korean characters in a face that has them, and Latin text in the field's own.
TEST_F (LibraryPage, FieldsDrawChineseJapaneseAndKoreanTextInAFaceThatHasItsGlyphs)
{
    const auto families = EditorLookAndFeel::glyphFallbackFamilies();
    if (families.isEmpty())
        GTEST_SKIP() << "no face with these glyphs is installed (scripts/install-deps.sh installs one)";

    const auto japanese = juce::String::fromUTF8 ("\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e");   // piano
    // The editor's own body face: Latin glyphs must be drawn in it and all others in a fallback
    // face.
    const auto ownFace = BrindleAudioProcessorEditor::bodyFont (16.0f, false);
    const auto drawsEachInItsFace = [&] (juce::TextEditor& field)
    {
        // At least 1x1, so a field without a size still gives an image.
        juce::Image image (juce::Image::ARGB, juce::jmax (field.getWidth(), 1), juce::jmax (field.getHeight(), 1), true);
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            field.paintEntireComponent (g, false);
        }
        // An empty paint fails. No glyph may be a missing box, and a glyph must be in the field's
        // own face exactly when its code is below 0x80, the ASCII range.
        bool each = ! recorder.drawn.empty();
        for (const auto& glyph : recorder.drawn)
            each = each && ! GlyphRecorder::isMissingBox (glyph) && GlyphRecorder::drawnAs (glyph, ownFace) == (glyph.character < 0x80);
        return each;
    };

    ASSERT_TRUE (processor->renameLibrary (beta, japanese));
    processor->selectLibrary (beta);
    settle();
    ASSERT_EQ (editor->renameField.getText(), japanese);
    EXPECT_TRUE (drawsEachInItsFace (editor->renameField));
    // Alpha's Latin name is shown in the same field after the Japanese one, which checks that the
    // face does not stay on the fallback.
    processor->selectLibrary (alpha);
    settle();
    EXPECT_TRUE (drawsEachInItsFace (editor->renameField));

    auto& search = editor->librarySearchField;
    search.insertTextAtCaret (japanese);
    settle();
    EXPECT_TRUE (drawsEachInItsFace (search));
    search.selectAll();
    // Replacing the whole search with Latin text checks that the field goes back to its own face.
    search.insertTextAtCaret ("Organ");
    settle();
    EXPECT_TRUE (drawsEachInItsFace (search));

    const auto folder = appData.root().getChildFile (juce::String::fromUTF8 ("\xe9\x9f\xb3\xe8\x89\xb2"));   // "timbres"
    ASSERT_TRUE (folder.createDirectory());
    // A storage folder with a non-Latin name; notifyStateChanged pushes it to the editor's folder
    // field.
    processor->setCustomStoragePath (folder.getFullPathName());
    processor->notifyStateChanged();
    settle();
    ASSERT_EQ (editor->storageFolderField.getText(), folder.getFullPathName());
    EXPECT_TRUE (drawsEachInItsFace (editor->storageFolderField));

    // The preset name dialog, prefilled with the Japanese name plus " 1".
    const auto dialog = presetnamedialog::create ({}, japanese + " 1", editor.get());
    auto& name = *dialog->getTextEditor ("name");
    EXPECT_TRUE (drawsEachInItsFace (name));
}
