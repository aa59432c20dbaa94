// The Library Browser page: the library list with rename, remove and the default
// library, and the search over every preset of every library and every custom preset.

#include "editor/BrindleAudioProcessorEditor.h"

#include "editor/GlyphRuns.h"
#include "editor/LibraryBrowserText.h"

namespace
{
    // Shared setup for the search and rename fields: the editor's text style at size 16, plus a
    // placeholder in the placeholder colour while the field is empty.
    void styleField (juce::TextEditor& field, const juce::String& placeholder)
    {
        BrindleAudioProcessorEditor::styleTextField (field, 16.0f);
        field.setTextToShowWhenEmpty (placeholder, BrindleAudioProcessorEditor::placeholderTextColour());
    }

    // Stores the style name in the button's properties and sets its fill and its text colour while
    // off.
    void styleButton (juce::TextButton& button, const char* style, juce::Colour fill, juce::Colour text)
    {
        button.getProperties().set ("style", style);
        button.setColour (juce::TextButton::buttonColourId, fill);
        button.setColour (juce::TextButton::textColourOffId, text);
    }

    // Rows draw over a transparent background with no outline, so the card painted behind the list
    // shows through.
    void styleList (juce::ListBox& list, int rowHeight)
    {
        list.setRowHeight (rowHeight);
        list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        list.setColour (juce::ListBox::outlineColourId, BrindleAudioProcessorEditor::outlineColour());
        list.setOutlineThickness (0);
    }

    // Removes up to height pixels from the top of area and returns them, clamped to what remains:
    // taking 96 from an area 50 high returns all 50 and leaves area empty, and a negative height
    // takes nothing.
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
    {
        return area.removeFromTop (juce::jlimit (0, area.getHeight(), height));
    }

    // Drops a gap from the top with the same clamping; the removed strip is discarded.
    void skip (juce::Rectangle<int>& area, int gap)
    {
        takeTop (area, gap);
    }
}

//==============================================================================
void BrindleAudioProcessorEditor::setUpLibraryPage()
{
    styleTitleLabel (searchTitleLabel, "Search Instruments");
    styleTitleLabel (importedFilesLabel, "Imported Files");
    styleTitleLabel (renameTitleLabel, "Rename Selected Library");
    styleTitleLabel (instrumentResultsLabel, "Instrument Results");
    resultsSummaryLabel.setColour (juce::Label::textColourId, secondaryTextColour());
    resultsSummaryLabel.setJustificationType (juce::Justification::centredLeft);
    // The summary label lets clicks pass through to whatever lies beneath it.
    resultsSummaryLabel.setInterceptsMouseClicks (false, false);

    styleField (librarySearchField, "Search all imported instruments by preset, bank, program, or library name");
    styleField (renameField, {});
    // Every edit of the search text rebuilds the results through onLibrarySearchChanged.
    librarySearchField.onTextChange = [this] { onLibrarySearchChanged(); };

    styleButton (renameButton, "secondary", buttonColour(), textColour());
    styleButton (removeSelectedButton, "danger", dangerColour(), textColour());
    styleButton (setDefaultButton, "secondary", buttonColour(), textColour());
    setDefaultButton.setTooltip ("Load this library in every new Tavrin instance");
    // The filter buttons form a segmented pair through their style names; unlike the buttons
    // above, they get only a text colour.
    allFilterButton.getProperties().set ("style", "segment-left");
    allFilterButton.setColour (juce::TextButton::textColourOffId, textColour());
    favouritesFilterButton.getProperties().set ("style", "segment-right");
    favouritesFilterButton.setColour (juce::TextButton::textColourOffId, textColour());
    styleButton (addToFavouritesButton, "primary", primaryButtonColour(), accentColour());

    renameButton.onClick = [this] { onRenameLibrary(); };
    removeSelectedButton.onClick = [this] { onRemoveSelectedLibrary(); };
    setDefaultButton.onClick = [this] { onToggleDefaultLibrary(); };
    allFilterButton.onClick = [this] { onLibraryFilterAll(); };
    favouritesFilterButton.onClick = [this] { onLibraryFilterFavorites(); };
    addToFavouritesButton.onClick = [this] { onToggleSearchRowFavorite(); };

    // Each paint method lays out its two text lines for these heights; for example, a library
    // row's details line starts at y 31.
    styleList (libraryList, 58);
    styleList (searchResultsList, 54);
    searchResultsList.setName ("Library instruments");
}

void BrindleAudioProcessorEditor::layoutLibraryPage (juce::Rectangle<int> content)
{
    // Top card: title, search field and summary.
    auto top = takeTop (content, 96);
    // Insets of 16 at the sides and 12 at top and bottom: a full 96-high card leaves 72, the title
    // takes 18, the summary 20 from the bottom, the gap 8, and the field the 26 that remain.
    auto topInner = juce::Rectangle<int> (top.getX() + 16, top.getY() + 12, juce::jmax (top.getWidth() - 32, 0),
                                          juce::jmax (top.getHeight() - 24, 0));
    searchTitleLabel.setBounds (takeTop (topInner, 18));
    resultsSummaryLabel.setBounds (topInner.removeFromBottom (juce::jmin (topInner.getHeight(), 20)));
    skip (topInner, 8);
    librarySearchField.setBounds (takeTop (topInner, 36));

    // Left and right cards below it.
    skip (content, 14);
    // The library card takes 39% of the width: for 1000 pixels it gets 390, the gap 14, and the
    // results card the other 596.
    auto left = content.removeFromLeft (juce::jmin (content.getWidth(), static_cast<int> (content.getWidth() * 0.39)));
    content.removeFromLeft (juce::jmin (content.getWidth(), 14));
    // Both cards are inset 18 at the sides and 16 at top and bottom, clamped at zero.
    const auto inner = [] (juce::Rectangle<int> card)
    {
        return juce::Rectangle<int> (card.getX() + 18, card.getY() + 16, juce::jmax (card.getWidth() - 36, 0),
                                     juce::jmax (card.getHeight() - 32, 0));
    };

    auto l = inner (left);
    importedFilesLabel.setBounds (takeTop (l, 20));
    skip (l, 10);
    // The 92 pixels at the bottom hold the rename title (18), a gap (6), the rename row (30), a
    // gap (10) and the button row, which gets the 28 left.
    auto bottom = l.removeFromBottom (juce::jmin (l.getHeight(), 92));
    l.removeFromBottom (juce::jmin (l.getHeight(), 12));
    libraryList.setBounds (l);
    renameTitleLabel.setBounds (takeTop (bottom, 18));
    skip (bottom, 6);
    auto renameRow = takeTop (bottom, 30);
    // The rename button is 96 wide at the right, trimmed 2 at top and bottom; the field takes the
    // rest of the row less an 8-pixel gap.
    const auto renameButtonArea = renameRow.removeFromRight (juce::jmin (renameRow.getWidth(), 96));
    renameButton.setBounds (renameButtonArea.getX(), renameButtonArea.getY() + 2, renameButtonArea.getWidth(),
                            juce::jmax (renameButtonArea.getHeight() - 4, 0));
    // As high as the button beside it.
    renameField.setBounds (renameRow.getX(), renameButton.getY(), juce::jmax (renameRow.getWidth() - 8, 0), renameButton.getHeight());
    skip (bottom, 10);
    auto buttonRow = takeTop (bottom, 34);
    // Splits the row into two near-equal buttons with an 8-pixel gap: at 354 wide, Set as Default
    // gets 173 on the right, and Remove gets the remaining 181 less 8, also 173.
    const int defaultWidth = juce::jmin (buttonRow.getWidth(), (buttonRow.getWidth() - 8) / 2);
    setDefaultButton.setBounds (buttonRow.removeFromRight (juce::jmax (defaultWidth, 0)));
    removeSelectedButton.setBounds (buttonRow.withWidth (juce::jmax (buttonRow.getWidth() - 8, 0)));

    auto r = inner (content);
    auto header = takeTop (r, 34);
    // The filters take up to 194 on the right, and the title takes at most 170 without reaching
    // them: a 560-wide header gives the title 170, a 300-wide one 106, and anything under 194
    // gives 0.
    const int segmentsWidth = juce::jmin (header.getWidth(), 194);
    // Level with the left card's title, which is 20 high.
    instrumentResultsLabel.setBounds (header.withWidth (juce::jlimit (0, header.getWidth(), juce::jmin (header.getWidth() - 194, 170)))
                                            .withHeight (juce::jmin (header.getHeight(), 20)));
    // The segments start 2 below the header's top and are 4 shorter than it, so a 34 header gives
    // them 30; Favourites takes 120 on the right and All takes the rest, 74 at full width.
    auto segments = header.removeFromRight (segmentsWidth).withTrimmedTop (juce::jmin (header.getHeight(), 2));
    segments.setHeight (juce::jmax (header.getHeight() - 4, 0));
    favouritesFilterButton.setBounds (segments.removeFromRight (juce::jmin (segments.getWidth(), 120)));
    allFilterButton.setBounds (segments);
    skip (r, 8);
    // The favourites button is 38 high at the bottom, with a 10 gap above it; the list fills the
    // rest.
    addToFavouritesButton.setBounds (r.removeFromBottom (juce::jmin (r.getHeight(), 38)));
    r.removeFromBottom (juce::jmin (r.getHeight(), 10));
    searchResultsList.setBounds (r);
}

//==============================================================================
void BrindleAudioProcessorEditor::rebuildLibrarySearchList()
{
    // Cleared first, so no row index from the old rows outlives their replacement.
    selectedSearchRow = -1;
    const auto query = presetrows::normaliseQuery (librarySearchField.getText());
    // 1 is the value the favourites segment sets; 0 is All.
    const bool favouritesOnly = libraryFilter == 1;

    searchRows = presetrows::libraryRows (libraries, favouritesOnly,
                                          [this] (int library, int bank, int program)
                                          { return brindleProcessor.isFavorite (library, bank, program); },
                                          query);
    // Custom presets follow the library rows, matched against the same query and kept only when
    // the filter allows them.
    for (auto& row : presetrows::customPresetRows (brindleProcessor.getCustomPresets(), libraries, query,
                                                   [favouritesOnly] (const PresetRow& r) { return ! favouritesOnly || r.isFavorite; }))
        searchRows.push_back (std::move (row));

    // updateContent repaints only rows whose number or selection changed.
    updatingSearchList = true;
    // While updatingSearchList is set, SearchListModel::selectedRowsChanged ignores the selection
    // changes made here, so restoring the highlight never loads a preset.
    searchResultsList.updateContent();
    searchResultsList.repaint();
    // The highlighted row is the one playing now, matched on instrument, bank, program, playing
    // library and active custom preset, not on the last click; it is -1 when these results do not
    // contain it.
    selectedSearchRow = presetrows::findLiveRow (searchRows, hasInstrument, currentBank, currentProgram,
                                                 [this] (int library) { return library == playingLibraryIndex; },
                                                 [this] { return brindleProcessor.getActiveCustomSoundPreset(); });
    if (selectedSearchRow >= 0)
        searchResultsList.selectRow (selectedSearchRow);
    else
        searchResultsList.deselectAllRows();
    updatingSearchList = false;

    // The first two figures count all libraries whatever the search; only the third follows the
    // query and the filter.
    resultsSummaryLabel.setText (librarytext::resultsSummary (includedLibraryCount, importedLibraryCount,
                                                              static_cast<int> (searchRows.size())),
                                 juce::dontSendNotification);

    // The favourite button works only on a valid selected row, and its text follows that row's
    // favourite state.
    const bool rowValid = isValidIndex (selectedSearchRow, searchRows.size());
    addToFavouritesButton.setEnabled (rowValid);
    addToFavouritesButton.setButtonText (librarytext::favouriteButtonText (rowValid && searchRows[static_cast<size_t> (selectedSearchRow)].isFavorite));
}

void BrindleAudioProcessorEditor::refreshRenameField()
{
    // Refilled only when the selection itself changed: a status message during a load
    // must not overwrite a name being typed.
    LibraryChoice shown;
    // The choice carries index, identifier and name, so a refresh with the same library still
    // selected leaves the typed text alone.
    if (isValidIndex (selectedLibraryIndex, libraries.size()))
    {
        const auto& library = libraries[static_cast<size_t> (selectedLibraryIndex)];
        shown = { selectedLibraryIndex, library.identifier, library.displayName };
    }
    else
    {
        renameField.clear();
    }
    // Included libraries keep their names: the field takes no typing where Rename is off
    // (read-only rather than disabled, so that it still lets the host have those keys).
    renameField.setReadOnly (shown.index < 0 || libraries[static_cast<size_t> (shown.index)].isIncludedContent);
    // Short enough for the field; the longer text was cut to "Rename selected importe...".
    renameField.setTextToShowWhenEmpty (shown.index < 0 ? "Select a file to rename" : "Type a new name",
                                        placeholderTextColour());

    if (shown.index >= 0 && shown != renameFieldChoice)
        renameField.setText (shown.displayName, false);
    renameFieldChoice = shown;
}

void BrindleAudioProcessorEditor::onLibrarySearchChanged()
{
    // A new search starts at the top of its results (the playing row is then brought into view).
    searchResultsList.scrollToEnsureRowIsOnscreen (0);
    rebuildLibrarySearchList();
    repaint();
}

void BrindleAudioProcessorEditor::onLibraryFilterAll()
{
    libraryFilter = 0;
    rebuildLibrarySearchList();
    updatePageVisibility();
    repaint();
}

void BrindleAudioProcessorEditor::onLibraryFilterFavorites()
{
    libraryFilter = 1;
    rebuildLibrarySearchList();
    updatePageVisibility();
    repaint();
}

bool BrindleAudioProcessorEditor::isStillShownLibrary (int index)
{
    // Indices were copied at the last refresh; the list may have changed since (another
    // instance, a host state, a removal whose change message is still on its way).
    if (! isValidIndex (index, libraries.size()))
        return false;
    // A fresh snapshot is compared at the same index by identifier; on a mismatch the editor's
    // copies are refreshed and the caller's action is dropped.
    const auto now = brindleProcessor.getEditorSnapshot();
    if (isValidIndex (index, now.libraries.size())
        && now.libraries[static_cast<size_t> (index)].identifier == libraries[static_cast<size_t> (index)].identifier)
        return true;
    refreshFromProcessor();
    return false;
}

void BrindleAudioProcessorEditor::onRenameLibrary()
{
    if (isStillShownLibrary (selectedLibraryIndex))
        brindleProcessor.renameLibrary (selectedLibraryIndex, renameField.getText());
}

void BrindleAudioProcessorEditor::onRemoveSelectedLibrary()
{
    if (isStillShownLibrary (selectedLibraryIndex))
        brindleProcessor.removeLibrary (selectedLibraryIndex);
}

void BrindleAudioProcessorEditor::onToggleDefaultLibrary()
{
    if (! isStillShownLibrary (selectedLibraryIndex))
        return;
    const auto& library = libraries[static_cast<size_t> (selectedLibraryIndex)];
    // -1 clears the default when the selected library is already the default; otherwise the
    // selected library becomes the default.
    brindleProcessor.setDefaultLibrary (librarytext::isDefaultLibrary (library.identifier, defaultLibraryIdentifier)
                                            ? -1 : selectedLibraryIndex);
}

void BrindleAudioProcessorEditor::onToggleSearchRowFavorite()
{
    if (! isValidIndex (selectedSearchRow, searchRows.size()))
        return;
    const auto row = searchRows[static_cast<size_t> (selectedSearchRow)];
    // Custom preset rows are found by their id, not by a library index, so they skip the
    // stale-index check.
    if (row.customPresetId.isNotEmpty())
        brindleProcessor.toggleCustomPresetFavorite (row.customPresetId);
    else if (isStillShownLibrary (row.libraryIndex))
        brindleProcessor.toggleFavorite (row.libraryIndex, row.bank, row.program);
}

//==============================================================================
int BrindleAudioProcessorEditor::LibraryListModel::getNumRows()
{
    return static_cast<int> (editor.libraries.size());
}

void BrindleAudioProcessorEditor::LibraryListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                                     bool selected)
{
    if (! isValidIndex (row, editor.libraries.size()))
        return;
    const auto& library = editor.libraries[static_cast<size_t> (row)];
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    // The card is inset 4 at the sides and 3 at top and bottom; a selected row gets the button
    // fill and the highlighted outline.
    paintCard (g, { 4.0f, 3.0f, w - 8.0f, h - 6.0f }, 8.0f,
               selected ? buttonColour() : cardColour(),
               selected ? highlightOutlineColour() : outlineColour(),
               selected);

    g.setColour (textColour());
    // The name line sits at y 8 and is 22 high; the details line runs from y 31 to 2 above the
    // bottom; both are inset 14 at the sides.
    glyphruns::draw (g, bodyFont (15.5f, true), library.displayName, juce::Rectangle<int> (14, 8, width - 28, 22).toFloat(),
                     juce::Justification::centredLeft, 0.86f);

    g.setFont (bodyFont (12.5f));
    // Opaque, as on the result rows: faded, the accent falls under 5:1 on a selected card's glow.
    g.setColour (selected ? accentColour() : secondaryTextColour());
    g.drawText (librarytext::libraryDetails (library, editor.defaultLibraryIdentifier),
                juce::Rectangle<int> (14, 31, width - 28, height - 33), juce::Justification::centredLeft, true);
}

void BrindleAudioProcessorEditor::LibraryListModel::selectedRowsChanged (int row)
{
    // Ignores selection changes made while the editor fills the list itself, and rows that are
    // gone since the last refresh.
    if (editor.updatingLibraryList || ! isValidIndex (row, editor.libraries.size()))
        return;
    // Unlike the other choosers (selectAndLoadLibrary), this list keeps its selection when
    // the load fails: it is where a missing library is selected to be removed or renamed.
    editor.brindleProcessor.selectLibrary (row);
    editor.brindleProcessor.loadImportedLibrary (row);
}

//==============================================================================
int BrindleAudioProcessorEditor::SearchListModel::getNumRows()
{
    return static_cast<int> (editor.searchRows.size());
}

void BrindleAudioProcessorEditor::SearchListModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height,
                                                                    bool selected)
{
    if (! isValidIndex (rowNumber, editor.searchRows.size()))
        return;
    const auto& row = editor.searchRows[static_cast<size_t> (rowNumber)];
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    // A row is active only when every key matches what is playing: the custom preset id, a loaded
    // instrument, the playing library, the bank and the program.
    const bool active = row.customPresetId == editor.brindleProcessor.getActiveCustomSoundPreset()
                     && editor.hasInstrument
                     && editor.playingLibraryIndex == row.libraryIndex
                     && editor.currentBank == row.bank
                     && editor.currentProgram == row.program;

    paintCard (g, { 4.0f, 3.0f, w - 8.0f, h - 6.0f }, 8.0f,
               selected ? buttonColour() : cardColour(),
               active ? highlightOutlineColour() : outlineColour(),
               active);

    if (active)
    {
        g.setColour (accentColour());
        // A narrow accent bar near the left edge of the active row, 3 wide and 6 in from top and
        // bottom.
        g.fillRoundedRectangle (8.0f, 6.0f, 3.0f, h - 12.0f, 1.5f);
    }

    // The text space leaves 42 for the margins and 70 more for the ACTIVE badge, but never drops
    // below 80: an active row 400 wide gives 288, and one 150 wide gives 80.
    const int textWidth = juce::jmax (width - 42 - (active ? 70 : 0), 80);
    g.setColour (textColour());
    glyphruns::draw (g, bodyFont (15.0f, true), (row.isFavorite ? "FAV  " : "") + row.title,
                     juce::Rectangle<int> (18, 7, textWidth, 20).toFloat(), juce::Justification::centredLeft, 0.82f);

    g.setColour (presetRowSubtitleColour (active));
    glyphruns::draw (g, bodyFont (12.5f), row.subtitle, juce::Rectangle<int> (18, 28, textWidth, height - 30).toFloat(),
                     juce::Justification::centredLeft, 0.84f);

    if (active)
    {
        g.setFont (bodyFont (11.5f, true));
        g.setColour (accentColour());
        g.drawFittedText ("ACTIVE", { width - 80, 8, 66, 20 }, juce::Justification::centred, 1);
    }
}

void BrindleAudioProcessorEditor::SearchListModel::listBoxItemClicked (int rowNumber, const juce::MouseEvent& event)
{
    // Only a right click on a valid row opens the custom preset menu, which gets the row's custom
    // preset id.
    if (event.mods.isRightButtonDown() && isValidIndex (rowNumber, editor.searchRows.size()))
        editor.showCustomPresetMenu (editor.searchRows[static_cast<size_t> (rowNumber)].customPresetId);
}

void BrindleAudioProcessorEditor::SearchListModel::selectedRowsChanged (int rowNumber)
{
    if (editor.updatingSearchList || ! isValidIndex (rowNumber, editor.searchRows.size()))
        return;
    // Stored before the load, so onToggleSearchRowFavorite acts on the row that was just clicked.
    editor.selectedSearchRow = rowNumber;
    const auto row = editor.searchRows[static_cast<size_t> (rowNumber)];
    auto& processor = editor.brindleProcessor;
    // Custom preset rows load by id; library rows go through selectAndLoadLibrary with their bank
    // and program.
    if (row.customPresetId.isNotEmpty())
    {
        processor.loadCustomPreset (row.customPresetId);
        return;
    }
    editor.selectAndLoadLibrary (row.libraryIndex, row.bank, row.program);
}
