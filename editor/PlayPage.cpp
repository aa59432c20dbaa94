// The Main page's Play view: library, bank and preset choice, the preset list and the
// seven performance rows.

#include "editor/BrindleAudioProcessorEditor.h"

#include "editor/EditorText.h"
#include "editor/GlyphRuns.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>

namespace
{
    // Records the style name in the button's property set and sets only the off-state text colour,
    // leaving the button's other colours as they are.
    void styleButton (juce::TextButton& button, const char* style, juce::Colour textColour)
    {
        button.getProperties().set ("style", style);
        button.setColour (juce::TextButton::textColourOffId, textColour);
    }
}

void BrindleAudioProcessorEditor::setUpPlayPage()
{
    // The row labels use the text colour at 75% opacity, while the section headings use the full
    // title colour.
    const auto rowLabelColour = textColour().withAlpha (0.75f);

    styleLabel (libraryFileLabel, "Library File", bodyFont (13.0f, true), titleColour());
    styleLabel (bankLabel, "Bank", headingFont (19.0f), rowLabelColour);
    styleLabel (presetLabel, "Preset", headingFont (19.0f), rowLabelColour);
    styleLabel (mainListHeaderLabel, "Current Bank Presets", bodyFont (13.0f, true), titleColour());
    // One line, squeezed where needed: a full bank's "Bank Presets  (128)" is wider than the
    // label and would wrap, its count cramped under the title. A text area lower than two
    // lines of the font keeps it to one; the smaller right border keeps the squeeze slight.
    mainListHeaderLabel.setBorderSize ({ 3, 5, 3, 2 });
    styleLabel (findPresetLabel, "Find Preset", bodyFont (13.0f, true), titleColour());

    // Label i takes name i, and layoutPlayPage pairs label i with control i, so this order must
    // match the rowControls array there.
    const char* const rowNames[playRowCount] = { "Volume", "Polyphony", "Transpose", "Pitch Bend Range",
                                                 "Glissando", "Glide Mode", "Sweep Offset" };
    for (size_t i = 0; i < performanceRowLabels.size(); ++i)
        styleLabel (performanceRowLabels[i], rowNames[i], headingFont (19.0f), rowLabelColour);

    styleButton (bankModeButton, "segment-left", textColour());
    styleButton (favouritesModeButton, "segment-right", textColour());
    styleButton (addFavouriteButton, "secondary", textColour());
    addFavouriteButton.setColour (juce::TextButton::buttonColourId, buttonColour());
    // Each mode button sets mainListMode and rebuilds the list; the favourite button toggles the
    // selected row's favourite.
    bankModeButton.onClick = [this] { onMainListModeBank(); };
    favouritesModeButton.onClick = [this] { onMainListModeFavorites(); };
    addFavouriteButton.onClick = [this] { onToggleMainListFavorite(); };

    for (auto* box : { &libraryFileComboBox, &bankComboBox, &presetComboBox, &glideModeComboBox, &filterTypeComboBox })
        styleComboBox (*box);
    bankComboBox.setTextWhenNothingSelected ("None");   // like the Library File box without a library

    // Each handler records the index it acted on and returns early when called again for the same
    // index, so a repeated or posted call does nothing.
    libraryFileComboBox.onChange = [this] { onLibraryFileChanged(); };
    bankComboBox.onChange = [this] { selectBankFromComboBox(); };
    presetComboBox.onChange = [this] { onPresetComboChanged(); };

    styleTextField (bankSearchField, 14.5f);
    bankSearchField.setTextToShowWhenEmpty ("Search presets in this bank", placeholderTextColour());
    bankSearchField.onTextChange = [this] { onBankSearchChanged(); };

    // The 42-pixel row height fits paintListBoxItem's layout: a title at y 7 and a subtitle from y
    // 22 to 2 pixels above the bottom.
    mainPresetList.setName ("Main presets");
    mainPresetList.setRowHeight (42);
    mainPresetList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    mainPresetList.setColour (juce::ListBox::outlineColourId, outlineColour());
    mainPresetList.setOutlineThickness (0);

    // Binds each slider to its parameter id, text suffix and the member that owns its attachment.
    // Glide Mode is a combo box, so it is attached after the loop.
    struct Row { juce::Slider& slider; const char* parameterId; const char* suffix; std::unique_ptr<SliderAttachment>& attachment; };
    Row rows[] = {
        { masterVolumeSlider, paramid::masterVolume, " x", masterVolumeAttachment },
        { polyphonySlider, paramid::polyphony, "", polyphonyAttachment },
        { transposeSlider, paramid::transpose, " st", transposeAttachment },
        { pitchBendRangeSlider, paramid::pitchBendRange, " st", pitchBendRangeAttachment },
        { glissandoSlider, paramid::glissandoTimeMs, " ms", glissandoAttachment },
        { sweepOffsetSlider, paramid::sweepOffsetSemitones, " st", sweepOffsetAttachment },
    };
    for (auto& row : rows)
    {
        auto& slider = row.slider;
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        // The value box sits right of the track at 96 by 42 pixels and stays editable.
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 96, 42);
        slider.setColour (juce::Slider::trackColourId, accentColour().withAlpha (0.45f));
        slider.setColour (juce::Slider::thumbColourId, accentColour());
        slider.setColour (juce::Slider::textBoxOutlineColourId, primaryButtonColour());
        slider.setColour (juce::Slider::textBoxBackgroundColourId, panelColour());
        slider.setColour (juce::Slider::textBoxTextColourId, accentColour().brighter (0.08f));
        // The suffix is set before the attachment so that the value text shows it from the start.
        slider.setTextValueSuffix (row.suffix);
        // Assigning here destroys any attachment the member already held before the new one binds
        // the slider to the parameter.
        row.attachment = std::make_unique<SliderAttachment> (brindleProcessor.getValueTreeState(), row.parameterId, slider);
        // The attachment reads typed text with the parameter's parser, which takes "nan" and
        // "inf" as numbers; read them as text without a number, which the range then limits.
        slider.valueFromTextFunction = [] (const juce::String& text) { return editortext::leadingNumber (text); };
        // Redraws the value box so it shows the attached parameter's value with its suffix.
        slider.updateText();
    }

    // Item ids start at 1 because a ComboBox uses id 0 for "nothing selected".
    glideModeComboBox.addItemList (parameterchoices::glideModes(), 1);
    glideModeAttachment = std::make_unique<ComboBoxAttachment> (brindleProcessor.getValueTreeState(), paramid::glideMode,
                                                                glideModeComboBox);
}

void BrindleAudioProcessorEditor::layoutPlayPage (juce::Rectangle<int> content)
{
    // Top band: the right card holds the library and bank choices.
    const int band = juce::jmin (content.getHeight(), 74);
    // Positions are offsets from the content's top left. The library and bank controls start past
    // a left card of at most 250 pixels, a 14-pixel gap and 18 pixels of padding. For example, x 0
    // and width 1000 give rightX 282, a library box spanning 282 to 652, and the bank at 666 (370
    // plus a 14 gap).
    const int leftCard = juce::jmin (content.getWidth(), 250);
    const int rightX = content.getX() + leftCard + 14 + 18;
    libraryFileLabel.setBounds (rightX, content.getY() + 14, 370, 20);
    libraryFileComboBox.setBounds (rightX, content.getY() + 38, 370, 22);
    bankLabel.setBounds (rightX + 384, content.getY() + 14, 180, 20);
    bankComboBox.setBounds (rightX + 384, content.getY() + 38, 180, 22);

    // Below the band: the list card on the left, the controls card on the right.
    const int below = content.getY() + band + juce::jmin (content.getHeight() - band, 14);
    const int rest = juce::jmax (content.getBottom() - below, 0);
    // The list card is the smallest of the full width, 36% of it and 350 pixels. A width of 1000
    // gives 350 and a width of 800 gives 288.
    const int listWidth = juce::jmin (content.getWidth(), static_cast<int> ((float) content.getWidth() * 0.36f), 350);
    const auto listCard = juce::Rectangle<int> (content.getX(), below, listWidth, rest).reduced (18, 0);
    const int x = listCard.getX();
    const int y = below + 16;

    // The header, the two segment buttons and the favourite button share the card's width. Each
    // right-hand control stretches to the card's right edge and is clamped at zero so a narrow
    // card never gives it a negative width.
    mainListHeaderLabel.setBounds (x, y, 91, 28);
    bankModeButton.setBounds (x + 91, y + 2, 72, 24);
    favouritesModeButton.setBounds (x + 163, y + 2, juce::jmax (listCard.getRight() - x - 163, 0), 24);
    findPresetLabel.setBounds (x, y + 36, 137, 24);
    addFavouriteButton.setBounds (x + 147, y + 37, juce::jmax (listCard.getRight() - x - 147, 0), 22);
    bankSearchField.setBounds (x, y + 66, listCard.getWidth(), 30);
    // The list runs from below the search field to 16 pixels above the card's bottom.
    mainPresetList.setBounds (x, y + 106, listCard.getWidth(), juce::jmax (below + rest - 16 - (y + 106), 0));

    // The controls card takes the width left after the list and a 14-pixel gap, then is inset 18
    // pixels on every side.
    auto controls = juce::Rectangle<int> (content.getX() + listWidth + 14, below,
                                          juce::jmax (content.getWidth() - listWidth - 14, 0), rest).reduced (18);
    // The spacing is the height beyond 280 split eight ways and limited to 4 through 12. A height
    // of 360 gives 10; a height of 200 gives a negative value, which becomes 4.
    const int gap = juce::jlimit (4, 12, (controls.getHeight() - 280) / 8);
    juce::Component* rowControls[playRowCount] = { &masterVolumeSlider, &polyphonySlider, &transposeSlider,
                                                   &pitchBendRangeSlider, &glissandoSlider, &glideModeComboBox,
                                                   &sweepOffsetSlider };
    for (size_t i = 0; i < performanceRowLabels.size(); ++i)
        layoutLabelledRow (controls, gap, 40, performanceRowLabels[i], *rowControls[i]);
}

//==============================================================================
void BrindleAudioProcessorEditor::refreshBankComboBox()
{
    // getPresets copies the list under the engine's lock.
    const auto presets = brindleProcessor.getEngine().getPresets();

    // Collects each distinct bank once, in the order it first appears. For example, presets in
    // banks 0, 0, 1, 0 give [0, 1]. The bank box's item index is an index into this list.
    bankNumbers.clear();
    for (const auto& preset : presets)
        if (std::find (bankNumbers.begin(), bankNumbers.end(), preset.bank) == bankNumbers.end())
            bankNumbers.push_back (preset.bank);

    juce::StringArray labels;
    for (const int bank : bankNumbers)
        labels.add (BrindleAudioProcessor::getBankLabel (bank));
    // The refill only replaces the items and selects nothing; the selection is set elsewhere.
    refillComboBox (bankComboBox, labels);
    // With no presets there are no banks, so the box is disabled and shows its "None" text.
    bankComboBox.setEnabled (! bankNumbers.empty());
}

void BrindleAudioProcessorEditor::refreshPresetComboBox()
{
    // Clearing without notification keeps onPresetComboChanged from running on the emptied box.
    presetComboBox.clear (juce::dontSendNotification);
    bankPresets.clear();

    const int bankIndex = bankComboBox.getSelectedItemIndex();
    // With no bank selected (index -1) or a stale index, bankPresets stays empty and the preset
    // box is disabled.
    if (! isValidIndex (bankIndex, bankNumbers.size()))
    {
        presetComboBox.setEnabled (false);
        return;
    }

    bankPresets = brindleProcessor.getPresetsInBank (bankNumbers[static_cast<size_t> (bankIndex)]);
    // Item i gets id i + 1, so item index i matches bankPresets[i], which onPresetComboChanged
    // relies on.
    for (size_t i = 0; i < bankPresets.size(); ++i)
    {
        const auto& preset = bankPresets[i];
        presetComboBox.addItem (editortext::presetChoiceText (preset.bank, preset.program,
                                                              BrindleAudioProcessor::getPresetDisplayName (preset)),
                                static_cast<int> (i) + 1);
    }
    presetComboBox.setEnabled (! bankPresets.empty());
}

void BrindleAudioProcessorEditor::applyPendingComboChoices()
{
    // A popup choice selects its item at once but reaches onChange only through a posted
    // message; the refill that is about to run would leave that callback reading whatever
    // item the refill selected. The callbacks then find their box as refilled and do nothing.
    if (libraryFileComboBox.getSelectedItemIndex() != libraryComboRefilledItem)
        onLibraryFileChanged();
    // A bank choice takes precedence over a preset choice because it selects that bank's first
    // program. The preset box is checked only when the bank is unchanged.
    if (bankComboBox.getSelectedItemIndex() != bankComboRefilledItem)
        selectBankFromComboBox();
    else if (presetComboBox.getSelectedItemIndex() != presetComboRefilledItem)
        onPresetComboChanged();
}

void BrindleAudioProcessorEditor::refillComboBox (juce::ComboBox& box, const juce::StringArray& items)
{
    // Saves the current item texts so they can be compared with the new list.
    juce::StringArray shown;
    for (int i = 0; i < box.getNumItems(); ++i)
        shown.add (box.getItemText (i));

    // While the popup is open and the list changes, the ids alternate between starting at 1 and
    // starting at 1001. An id picked from the older popup list then matches no item in the new
    // one. For example, ids 1 to 3 become 1001 to 1003, and a posted choice of id 2 selects
    // nothing; the handlers then see an invalid index and call refreshFromProcessor.
    constexpr int otherRange = 1001;
    const int firstId = box.isPopupActive() && shown != items && box.getItemId (0) != otherRange ? otherRange : 1;
    // Cleared without notification so that no onChange fires while the items are replaced.
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], firstId + i);
}

int BrindleAudioProcessorEditor::shownLibraryIndex() const noexcept
{
    // During a restore, or with no instrument playing, the chosen library is shown; otherwise the
    // library that plays is shown.
    return restoreInProgress || ! hasInstrument ? selectedLibraryIndex : playingLibraryIndex;
}

void BrindleAudioProcessorEditor::selectBankFromComboBox()
{
    const int bankIndex = bankComboBox.getSelectedItemIndex();
    // The index is recorded before it is checked, so the posted onChange that follows
    // applyPendingComboChoices returns here.
    if (updatingCombos || bankIndex == bankComboRefilledItem)
        return;
    bankComboRefilledItem = bankIndex;
    if (! isValidIndex (bankIndex, bankNumbers.size()))
    {
        // A popup result that named an item the box no longer holds: show the bank again.
        refreshFromProcessor();
        return;
    }

    // Choosing a bank plays its first preset in the order getPresetsInBank returns. An empty bank
    // changes nothing.
    const int bank = bankNumbers[static_cast<size_t> (bankIndex)];
    const auto presets = brindleProcessor.getPresetsInBank (bank);
    if (! presets.empty())
        brindleProcessor.selectProgram (bank, presets.front().program);
}

void BrindleAudioProcessorEditor::onPresetComboChanged()
{
    const int bankIndex = bankComboBox.getSelectedItemIndex();
    const int presetIndex = presetComboBox.getSelectedItemIndex();
    // bankPresets comes from refreshPresetComboBox, whose item indexes match it one to one.
    if (updatingCombos || presetIndex == presetComboRefilledItem)
        return;
    presetComboRefilledItem = presetIndex;
    if (isValidIndex (bankIndex, bankNumbers.size()) && isValidIndex (presetIndex, bankPresets.size()))
        brindleProcessor.selectProgram (bankNumbers[static_cast<size_t> (bankIndex)],
                                        bankPresets[static_cast<size_t> (presetIndex)].program);
}

void BrindleAudioProcessorEditor::onLibraryFileChanged()
{
    // Item 0 means no library, and item n names libraries[n - 1]. For example, item 3 loads
    // library 2.
    const int item = libraryFileComboBox.getSelectedItemIndex();
    if (updatingLibraryCombo || item == libraryComboRefilledItem)
        return;
    libraryComboRefilledItem = item;
    if (item == 0)
    {
        // While a load runs, the processor queues the unload behind it.
        brindleProcessor.selectLibrary (-1);
        brindleProcessor.unloadInstrument();
    }
    else if (item >= 1 && isValidIndex (item - 1, libraries.size()))
        selectAndLoadLibrary (item - 1, -1, 0);
    else
        refreshFromProcessor();   // a popup result that named an item the box no longer holds
}

void BrindleAudioProcessorEditor::selectAndLoadLibrary (int libraryIndex, int bank, int program)
{
    // The previous selection is read before selectLibrary changes it, so it can be put back if no
    // load starts.
    const int previous = brindleProcessor.getEditorSnapshot().selectedLibraryIndex;
    brindleProcessor.selectLibrary (libraryIndex);
    // When no load starts, the selection moves back only if another instrument still plays. For
    // example, with library 1 playing, a failed choice of 4 selects 1 again; with nothing playing,
    // 4 stays selected.
    const bool loading = bank < 0 ? brindleProcessor.loadImportedLibrary (libraryIndex)
                                  : brindleProcessor.loadImportedPreset (libraryIndex, bank, program);
    // The failure stays on the message line; the status line, the library box and the
    // preset rows go on naming the instrument that plays.
    if (! loading && previous != libraryIndex && brindleProcessor.getEditorSnapshot().hasInstrument)
        brindleProcessor.selectLibrary (previous);
}

//==============================================================================
void BrindleAudioProcessorEditor::rebuildMainPresetList()
{
    // mainListMode is 1 for favourites and 0 for the current bank.
    const bool favouritesMode = mainListMode == 1;
    // Bank mode lists the engine's presets, so they belong to the library that plays.
    const bool bankListShown = favouritesMode || (playingLibraryIndex >= 0 && hasInstrument);

    presetrows::MainListState state;
    state.favouritesMode = favouritesMode;
    state.playingLibraryIndex = playingLibraryIndex;
    state.hasInstrument = hasInstrument;
    state.currentBank = currentBank;

    // Reset first so that nothing reads a stale row index while mainRows is replaced.
    selectedMainRow = -1;
    // No rows are listed in bank mode while no library plays. Otherwise presetrows::mainRows
    // builds the rows from the bank, the libraries, the custom presets and the favourite lookup,
    // filtered by the search text.
    mainRows = bankListShown ? presetrows::mainRows (state, bankPresets, libraries, brindleProcessor.getCustomPresets(),
                                                     [this] (int library, int bank, int program)
                                                     { return brindleProcessor.isFavorite (library, bank, program); },
                                                     bankSearchField.getText())
                             : std::vector<PresetRow>();

    // updateContent and selectRow call selectedRowsChanged at once: the guard keeps the
    // rebuild from choosing a patch.
    // updateContent repaints only rows whose number or selection changed; a row may keep
    // both and still show a new name or mark.
    updatingMainList = true;
    mainPresetList.updateContent();
    mainPresetList.repaint();
    // The selected row is the one findLiveRow reports as playing, or -1 when none is, which
    // deselects every row.
    selectedMainRow = presetrows::findLiveRow (mainRows, hasInstrument, currentBank, currentProgram,
                                               [this] (int library) { return isPlayingLibraryRow (library); },
                                               [this] { return brindleProcessor.getActiveCustomSoundPreset(); });
    if (selectedMainRow >= 0)
        mainPresetList.selectRow (selectedMainRow);
    else
        mainPresetList.deselectAllRows();
    // Cleared only after the selection is set, so selectedRowsChanged ignores both updateContent
    // and selectRow.
    updatingMainList = false;

    bankSearchField.setTextToShowWhenEmpty (favouritesMode ? "Search favourite instruments" : "Search presets in this bank",
                                            placeholderTextColour());
    findPresetLabel.setText (favouritesMode ? "Find Favourite" : "Find Preset", juce::dontSendNotification);
    // The header shows the row count; its second flag is false when no bank list is shown or there
    // are no banks.
    mainListHeaderLabel.setText (editortext::mainListHeader (favouritesMode, bankListShown && ! bankNumbers.empty(),
                                                             static_cast<int> (mainRows.size())),
                                 juce::dontSendNotification);

    // While a load runs the rows are about to be replaced by the new library's, so no
    // favourite is recorded until it has finished.
    juce::String buttonText ("Add Favourite");
    // The button works only on a selected row that is a custom preset or belongs to a library; its
    // text says Remove when that row is already a favourite.
    bool enabled = false;
    if (isValidIndex (selectedMainRow, mainRows.size()))
    {
        const auto& row = mainRows[static_cast<size_t> (selectedMainRow)];
        enabled = ! restoreInProgress && (row.customPresetId.isNotEmpty() || row.libraryIndex >= 0);
        if (row.isFavorite)
            buttonText = "Remove Favourite";
    }
    addFavouriteButton.setEnabled (enabled);
    if (addFavouriteButton.getButtonText() != buttonText)
        addFavouriteButton.setButtonText (buttonText);
}

void BrindleAudioProcessorEditor::onBankSearchChanged()
{
    // The search text is read inside the rebuild, so each keystroke refilters the rows.
    rebuildMainPresetList();
    repaint();
}

void BrindleAudioProcessorEditor::onMainListModeBank()
{
    mainListMode = 0;
    rebuildMainPresetList();
    // The rebuild runs before the visibility update, so the controls shown for the new mode
    // already hold its rows and labels.
    updatePageVisibility();
    repaint();
}

void BrindleAudioProcessorEditor::onMainListModeFavorites()
{
    mainListMode = 1;
    rebuildMainPresetList();
    updatePageVisibility();
    repaint();
}

void BrindleAudioProcessorEditor::onToggleMainListFavorite()
{
    // Does nothing during a restore or when no row is selected, which matches when the button is
    // enabled.
    if (restoreInProgress || ! isValidIndex (selectedMainRow, mainRows.size()))
        return;

    const auto row = mainRows[static_cast<size_t> (selectedMainRow)];
    // Custom presets are toggled by their id. Library rows are toggled by library, bank and
    // program, and only while isStillShownLibrary accepts their library.
    if (row.customPresetId.isNotEmpty())
        brindleProcessor.toggleCustomPresetFavorite (row.customPresetId);
    else if (row.libraryIndex >= 0 && isStillShownLibrary (row.libraryIndex))
        brindleProcessor.toggleFavorite (row.libraryIndex, row.bank, row.program);
}

//==============================================================================
int BrindleAudioProcessorEditor::MainPresetListModel::getNumRows()
{
    // The list's rows are the editor's mainRows, rebuilt by rebuildMainPresetList.
    return static_cast<int> (editor.mainRows.size());
}

void BrindleAudioProcessorEditor::MainPresetListModel::paintListBoxItem (int rowNumber, juce::Graphics& g,
                                                                         int width, int height, bool selected)
{
    // A row number outside mainRows paints nothing.
    if (! isValidIndex (rowNumber, editor.mainRows.size()))
        return;

    const auto& row = editor.mainRows[static_cast<size_t> (rowNumber)];
    // Favourites of other libraries can share the playing bank and program; only the
    // playing library's row is live.
    const bool live = row.customPresetId == editor.brindleProcessor.getActiveCustomSoundPreset() && editor.hasInstrument
                      && row.bank == editor.currentBank && row.program == editor.currentProgram
                      && editor.isPlayingLibraryRow (row.libraryIndex);
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    // The card is inset 3 pixels at the sides and 2 at the top and bottom. A selected row takes
    // the button colour, and the live row takes the highlight outline.
    paintCard (g, { 3.0f, 2.0f, w - 6.0f, h - 4.0f }, 6.0f, selected ? buttonColour() : cardColour(),
               live ? highlightOutlineColour() : outlineColour(), live);

    if (live)
    {
        g.setColour (accentColour());
        // The live row gets a thin accent bar down its left edge.
        g.fillRoundedRectangle (7.0f, 8.0f, 2.5f, h - 16.0f, 1.0f);
    }

    // The text gives up room for the FAV and LIVE marks. For example, width 300 with both marks
    // reserves 128, leaving 300 - 18 - 128 = 154, and the width never drops below 84.
    const int reserve = (row.isFavorite ? 58 : 20) + (live ? 50 : 0);
    const int textWidth = juce::jmax (width - 18 - reserve, 84);

    const auto textLeft = juce::Justification::centredLeft;
    g.setColour (textColour());
    glyphruns::draw (g, bodyFont (13.5f, true), row.title, juce::Rectangle<int> (18, 7, textWidth, 18).toFloat(), textLeft);

    g.setColour (presetRowSubtitleColour (live));
    glyphruns::draw (g, bodyFont (11.5f, false), row.subtitle, juce::Rectangle<int> (18, 22, textWidth, height - 24).toFloat(),
                     textLeft, 0.84f);

    if (row.isFavorite)
    {
        g.setFont (headingFont (10.5f));
        g.setColour (accentColour().withAlpha ((juce::uint8) 0xd9));
        // FAV sits 108 pixels from the right edge and LIVE 70, so both fit side by side in the
        // reserved space.
        g.drawFittedText ("FAV", width - 108, 9, 30, 18, juce::Justification::centred, 1);
    }
    if (live)
    {
        g.setFont (headingFont (11.0f));
        g.setColour (accentColour());
        g.drawFittedText ("LIVE", width - 70, 9, 44, 18, juce::Justification::centred, 1);
    }
}

void BrindleAudioProcessorEditor::MainPresetListModel::listBoxItemClicked (int rowNumber, const juce::MouseEvent& event)
{
    // The list selects an unselected row before this click arrives, so the right-clicked
    // custom preset is the one playing when its menu opens.
    if (event.mods.isRightButtonDown() && isValidIndex (rowNumber, editor.mainRows.size()))
        editor.showCustomPresetMenu (editor.mainRows[static_cast<size_t> (rowNumber)].customPresetId);
}

void BrindleAudioProcessorEditor::MainPresetListModel::selectedRowsChanged (int rowNumber)
{
    // Ignores the calls made by rebuildMainPresetList's updateContent and selectRow, and any
    // out-of-range row.
    if (editor.updatingMainList || ! isValidIndex (rowNumber, editor.mainRows.size()))
        return;

    editor.selectedMainRow = rowNumber;
    const auto row = editor.mainRows[static_cast<size_t> (rowNumber)];
    auto& processor = editor.brindleProcessor;

    // Custom presets load by id. Rows with no library, and rows of the playing library in bank
    // mode, only change program. Every other row, including the playing library's rows in
    // favourites mode, goes through selectAndLoadLibrary to load that preset.
    if (row.customPresetId.isNotEmpty())
        processor.loadCustomPreset (row.customPresetId);
    else if (row.libraryIndex < 0 || (row.libraryIndex == editor.playingLibraryIndex && editor.mainListMode != 1))
        processor.selectProgram (row.bank, row.program);
    else
        editor.selectAndLoadLibrary (row.libraryIndex, row.bank, row.program);
}
