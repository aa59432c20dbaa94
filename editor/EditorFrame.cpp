// The frame around the pages: construction and destruction, the top row, tabs, page
// switching, visibility, layout, painting and the refresh from each snapshot.

#include "editor/BrindleAudioProcessorEditor.h"

#include "common/StoredPath.h"
#include "editor/EditorText.h"
#include "editor/EnvelopeControl.h"
#include "editor/FilterControl.h"
#include "editor/LibraryBrowserText.h"

namespace
{
    // Set as the "fontSize" property of each of the four tab buttons in setUpFrame. The top-row
    // Import and Unload buttons get the smaller size below, through the same property.
    constexpr float tabFontSize = 18.5f;
    constexpr float topRowButtonFontSize = 16.5f;

    /** Each line of a hint on a line of its own, the block centred in the area; a line too
        long for the width ends in an ellipsis, like a one-line hint. Drawn as one line, the
        library hint lost its second half ("or drag files here") to the ellipsis. */
    void drawHintLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
    {
        // Each line of the hint becomes its own row. An empty text gives no rows, so nothing is
        // drawn.
        const auto lines = juce::StringArray::fromLines (text);
        // Rows are 1.4 times the current font's height. For a 15-pixel font that gives roundToInt
        // (21.0), so 21 pixels per row.
        const int lineHeight = juce::roundToInt (g.getCurrentFont().getHeight() * 1.4f);
        // The block is the rows' total height, capped at the area's height, and centred vertically
        // in the area. For example, two 21-pixel rows in a 100-pixel area make a 42-pixel block
        // starting 29 pixels down.
        auto block = area.withSizeKeepingCentre (area.getWidth(), juce::jmin (area.getHeight(), lineHeight * lines.size()));
        // Each line takes the next row off the top of the block. If the area was too short,
        // removeFromTop clamps to what is left: with a 30-pixel block, the second row gets only 9
        // pixels.
        for (const auto& line : lines)
            g.drawText (line, block.removeFromTop (lineHeight), juce::Justification::centred, true);
    }

    /** The status line ends 16 pixels before Import. On the Sound view its Save, Save As...
        and Reset buttons take the left of the top row, so the line starts after them; laid
        under them, its letters were cut and the hint showed through the buttons. */
    juce::Rectangle<int> statusLineBounds (const juce::Component& resetButton, const juce::Component& importButton,
                                           bool soundView)
    {
        // Outside the Sound view, the line starts at the page margin of 24. On the Sound view it
        // starts 8 pixels right of Reset. With Reset at x 202 and 152 wide, that is 354 + 8 = 362.
        const int left = soundView ? resetButton.getRight() + 8 : 24;
        // The width runs from the left edge to 16 pixels before Import, clamped at zero so it
        // never goes negative. For example, with Import at x 760 and left at 362, the width is 760
        // - 16 - 362 = 382. The line is always 22 pixels high at y 108.
        return { left, 108, juce::jmax (importButton.getX() - 16 - left, 0), 22 };
    }
}

//==============================================================================
BrindleAudioProcessorEditor::BrindleAudioProcessorEditor (BrindleAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      brindleProcessor (p)
{
    // The editor's own look is installed before any widget is styled. It is cleared again as the
    // destructor's last step, so no component still refers to the member when it is destroyed.
    setLookAndFeel (&editorLookAndFeel);
    // IDs are assigned before the set-up calls. This runs once, and a later setComponentID on the
    // same widget would override it.
    assignComponentIds();

    // The models are declared after their lists, so they are attached only now.
    libraryList.setModel (&libraryListModel);
    // Each list is paired with its own model member. The destructor detaches all three before the
    // members go away.
    searchResultsList.setModel (&searchListModel);
    mainPresetList.setModel (&mainPresetListModel);

    // Each set-up styles and wires one page's widgets. The widgets only become the editor's
    // children later, in addChildrenInOrder.
    setUpFrame();
    setUpSettingsPage();
    setUpPlayPage();
    setUpSoundPage();
    setUpLibraryPage();
    setUpUpdateRow();

    // Children are added after every page is set up. The order of the add calls decides which
    // widget draws above another.
    addChildrenInOrder();
    // The sliders made their value boxes before they were the editor's children, in the
    // framework's look; they make them anew in the editor's.
    std::function<void (juce::Component&)> renewValueBoxes = [&] (juce::Component& parent)
    {
        // Only the editor's direct children are visited at first. The walk descends into any child
        // that is not a slider, so sliders nested inside panels are found too.
        for (auto* child : parent.getChildren())
        {
            // A slider's lookAndFeelChanged rebuilds its value box. The walk does not descend into
            // a slider's own children.
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                slider->lookAndFeelChanged();
            else
                renewValueBoxes (*child);
        }
    };
    // This must run after addChildrenInOrder; before that, the editor has no children to walk.
    renewValueBoxes (*this);

    // This is paired with the removeChangeListener in the destructor. Every broadcast from the
    // processor leads to refreshFromProcessor through changeListenerCallback.
    brindleProcessor.addChangeListener (this);
    // Matched by tearDownKeyboard in the destructor.
    setUpKeyboard();

    // The checker lives as long as the editor. The destructor cancels it before anything else is
    // torn down.
    updateChecker = std::make_unique<UpdateCheck::Checker>();
    // The Settings page starts from the cached result of an earlier check until a new one runs.
    showUpdateStatus (UpdateCheck::loadCache());

    // Visibility is decided before setSize, so the resized call that setSize triggers lays out the
    // page being shown.
    updatePageVisibility();
    // This fixes the size that showPage restores on every page switch.
    setSize (editorWidth, editorHeight);
    // The first fill of every widget from the processor's state. Later fills come from change
    // broadcasts.
    refreshFromProcessor();
}

// Teardown runs in a set order. The update check, imports and file chooser go first, then open
// drags, list models, listeners, keyboard, dialogs, the menu, and last the look.
BrindleAudioProcessorEditor::~BrindleAudioProcessorEditor()
{
    // The null check covers a checker that was never made or was already released.
    if (updateChecker != nullptr)
        updateChecker->cancel();

    // The chooser would otherwise go last, after every widget; on Windows its destructor
    // runs the message loop, so it goes first, and no import step queued before may run.
    ++importGeneration;
    // Raising importGeneration first is what lets already-queued import steps see they are stale.
    // Clearing the queue afterwards drops the steps that had not started.
    pendingImports.clear();
    fileChooser.reset();

    // This runs while every slider still exists, so a drag in progress can still end its gesture.
    endOpenSliderDrags();

    // The models are declared after their lists, so they are destroyed before them. Each list
    // drops its model pointer here, so it never reaches a destroyed model.
    libraryList.setModel (nullptr);
    searchResultsList.setModel (nullptr);
    mainPresetList.setModel (nullptr);

    // After this, no refresh can arrive at a half-destroyed editor.
    brindleProcessor.removeChangeListener (this);
    tearDownKeyboard();
    // Open dialogs are deleted while the editor is still whole. Their callbacks then find the weak
    // editor reference empty.
    closeOpenDialogs();
    // This dismisses a right-click menu still open on the editor and clears the stored pointer.
    closeCustomPresetMenu();
    // The look is released last, after every child that might draw or be deleted with it.
    setLookAndFeel (nullptr);
}

// The IDs come from the member names in the table. The indexed widgets get a prefix plus their
// index.
void BrindleAudioProcessorEditor::assignComponentIds()
{
    // Each widget is named after its member, so tests and tools find it by ID.
#define TAVRIN_NAME(member) { &member, #member }
    // The macro pairs a widget's address with its member name as a string. For example,
    // TAVRIN_NAME (statusLabel) becomes { &statusLabel, "statusLabel" }.
    const std::pair<juce::Component*, const char*> named[] = {
        TAVRIN_NAME (statusLabel), TAVRIN_NAME (messageLabel), TAVRIN_NAME (currentPatchTitleLabel),
        TAVRIN_NAME (currentPatchLabel), TAVRIN_NAME (storageTitleLabel), TAVRIN_NAME (appThemeTitleLabel),
        TAVRIN_NAME (versionTitleLabel), TAVRIN_NAME (versionLabel), TAVRIN_NAME (starterSoundsTitleLabel),
        TAVRIN_NAME (storageNoteLabel), TAVRIN_NAME (libraryFileLabel), TAVRIN_NAME (bankLabel), TAVRIN_NAME (presetLabel),
        TAVRIN_NAME (mainListHeaderLabel), TAVRIN_NAME (findPresetLabel), TAVRIN_NAME (searchTitleLabel),
        TAVRIN_NAME (resultsSummaryLabel), TAVRIN_NAME (importedFilesLabel), TAVRIN_NAME (renameTitleLabel),
        TAVRIN_NAME (instrumentResultsLabel), TAVRIN_NAME (updateLabel),
        TAVRIN_NAME (mainTabButton), TAVRIN_NAME (soundTabButton), TAVRIN_NAME (libraryBrowserTabButton),
        TAVRIN_NAME (settingsTabButton), TAVRIN_NAME (unloadButton), TAVRIN_NAME (saveButton), TAVRIN_NAME (saveAsButton),
        TAVRIN_NAME (resetButton), TAVRIN_NAME (importButton), TAVRIN_NAME (renameButton), TAVRIN_NAME (removeSelectedButton),
        TAVRIN_NAME (setDefaultButton), TAVRIN_NAME (allFilterButton), TAVRIN_NAME (favouritesFilterButton),
        TAVRIN_NAME (addToFavouritesButton), TAVRIN_NAME (bankModeButton), TAVRIN_NAME (favouritesModeButton),
        TAVRIN_NAME (addFavouriteButton), TAVRIN_NAME (getLatestVersionButton), TAVRIN_NAME (checkButton),
        TAVRIN_NAME (chooseFolderButton), TAVRIN_NAME (useDefaultStorageButton), TAVRIN_NAME (restoreStarterSoundsButton),
        TAVRIN_NAME (libraryFileComboBox), TAVRIN_NAME (bankComboBox), TAVRIN_NAME (presetComboBox),
        TAVRIN_NAME (glideModeComboBox), TAVRIN_NAME (filterTypeComboBox), TAVRIN_NAME (appThemeComboBox),
        TAVRIN_NAME (bankSearchField), TAVRIN_NAME (librarySearchField), TAVRIN_NAME (renameField),
        TAVRIN_NAME (storageFolderField), TAVRIN_NAME (libraryList), TAVRIN_NAME (searchResultsList),
        TAVRIN_NAME (mainPresetList), TAVRIN_NAME (masterVolumeSlider), TAVRIN_NAME (polyphonySlider),
        TAVRIN_NAME (transposeSlider), TAVRIN_NAME (pitchBendRangeSlider), TAVRIN_NAME (glissandoSlider),
        TAVRIN_NAME (sweepOffsetSlider),
    };
#undef TAVRIN_NAME
    // Any widget left out of the table keeps whatever ID it had. The wordmark, for example, gets
    // its own ID in setUpFrame.
    for (const auto& [component, id] : named)
        component->setComponentID (id);

    // The index becomes the ID's suffix, so the third label is "performanceRowLabel2".
    for (size_t i = 0; i < performanceRowLabels.size(); ++i)
        performanceRowLabels[i].setComponentID ("performanceRowLabel" + juce::String (static_cast<int> (i)));
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // knobLabels is indexed with the knobs' indices, so it must hold at least as many entries
        // as knobs.
        knobs[i].setComponentID ("knob" + juce::String (static_cast<int> (i)));
        knobLabels[i].setComponentID ("knobLabel" + juce::String (static_cast<int> (i)));
    }
}

void BrindleAudioProcessorEditor::setUpFrame()
{
    // The wordmark is not in assignComponentIds' table, so its ID is set here.
    wordmarkLabel.setComponentID ("product-wordmark");
    // The wordmark uses its own typeface at 35 pixels, with slightly tightened letter spacing.
    juce::Font wordmarkFont (wordmarkTypeface());
    wordmarkFont.setHeight (35.0f);
    wordmarkFont.setExtraKerningFactor (-0.045f);
    styleLabel (wordmarkLabel, "Tavrin", wordmarkFont, juce::Colours::white);
    styleLabel (statusLabel, {}, bodyFont (14.0f, false), mutedTextColour());
    styleLabel (messageLabel, {}, bodyFont (13.0f, true), accentColour().withAlpha (0.8f));
    styleTitleLabel (currentPatchTitleLabel, "Current Patch");
    styleLabel (currentPatchLabel, {}, bodyFont (18.0f, true), textColour());
    // The label may squeeze the name to 92% of its width before it cuts it short.
    wordmarkLabel.setMinimumHorizontalScale (0.92f);

    // Only this tab's text is set here. It reads "Play", although its member and handler are named
    // "main".
    mainTabButton.setButtonText ("Play");
    // Each tab is paired with its click handler, so one loop can style and wire all four.
    const std::pair<juce::TextButton*, std::function<void()>> tabs[] = {
        { &mainTabButton, [this] { onMainTab(); } },
        { &soundTabButton, [this] { onSoundTab(); } },
        { &libraryBrowserTabButton, [this] { onLibraryBrowserTab(); } },
        { &settingsTabButton, [this] { onSettingsTab(); } },
    };
    for (const auto& [tab, onClick] : tabs)
    {
        // Both the style and the font size travel in the button's property set, not as colour IDs.
        tab->getProperties().set ("style", "tab");
        tab->getProperties().set ("fontSize", tabFontSize);
        tab->setColour (juce::TextButton::textColourOffId, textColour());
        tab->onClick = onClick;
    }

    // Import and Unload share the secondary style and the smaller top-row text size.
    for (auto* button : { &importButton, &unloadButton })
    {
        styleSecondaryButton (*button);
        button->getProperties().set ("fontSize", topRowButtonFontSize);
    }
    importButton.onClick = [this] { onImport(); };
    unloadButton.onClick = [this] { onUnload(); };

    // These three are the Sound page's buttons at the left of the top row. refreshFromProcessor
    // enables them only while an instrument is loaded.
    for (auto* button : { &saveButton, &saveAsButton, &resetButton })
        button->setColour (juce::TextButton::buttonColourId, buttonColour());
    saveButton.setTooltip ("Update the selected preset's saved sound settings");
    saveAsButton.setTooltip ("Save a named variation in the library. Right-click a custom preset to rename or delete it.");
    saveButton.onClick = [this] { onSaveSound(); };
    saveAsButton.onClick = [this] { onSaveAs(); };
    resetButton.onClick = [this] { onResetSound(); };
}

// Add order is the stacking order. Knobs and graphs go first, then labels, buttons, combo boxes,
// fields, lists, and sliders last.
void BrindleAudioProcessorEditor::addChildrenInOrder()
{
    // Later children lie above earlier ones where they overlap.
    for (int i = 0; i < knobCount; ++i)
    {
        // Each knob's label is added just before its knob, so the knob lies above its label where
        // they overlap.
        addAndMakeVisible (knobLabels[static_cast<size_t> (i)]);
        addAndMakeVisible (knobs[static_cast<size_t> (i)]);
    }
    addAndMakeVisible (filterTypeComboBox);
    // The three graph controls are held by pointer. Any that was not made is skipped.
    for (auto* graph : { static_cast<juce::Component*> (filterControl.get()),
                         static_cast<juce::Component*> (volumeEnvelopeControl.get()),
                         static_cast<juce::Component*> (filterEnvelopeControl.get()) })
        if (graph != nullptr)
            addAndMakeVisible (*graph);

    for (auto* label : { &wordmarkLabel, &statusLabel, &messageLabel, &currentPatchTitleLabel, &currentPatchLabel,
                         &storageTitleLabel, &appThemeTitleLabel, &versionTitleLabel, &versionLabel,
                         &starterSoundsTitleLabel, &storageNoteLabel,
                         &libraryFileLabel, &bankLabel, &presetLabel, &mainListHeaderLabel, &findPresetLabel })
        addAndMakeVisible (*label);
    for (auto& label : performanceRowLabels)
        addAndMakeVisible (label);
    for (auto* label : { &searchTitleLabel, &resultsSummaryLabel, &importedFilesLabel, &renameTitleLabel,
                         &instrumentResultsLabel, &updateLabel })
        addAndMakeVisible (*label);

    // Buttons are added after all the labels, so a button stays clickable above any label it
    // overlaps.
    for (auto* button : { &mainTabButton, &soundTabButton, &libraryBrowserTabButton, &settingsTabButton, &unloadButton,
                          &saveButton, &saveAsButton, &resetButton, &importButton,
                          &renameButton, &removeSelectedButton, &setDefaultButton, &allFilterButton,
                          &favouritesFilterButton, &addToFavouritesButton,
                          &bankModeButton, &favouritesModeButton, &addFavouriteButton,
                          &getLatestVersionButton, &checkButton,
                          &chooseFolderButton, &useDefaultStorageButton, &restoreStarterSoundsButton })
        addAndMakeVisible (*button);

    for (auto* box : { &bankComboBox, &presetComboBox, &libraryFileComboBox, &glideModeComboBox })
        addAndMakeVisible (*box);
    for (auto* field : { &bankSearchField, &librarySearchField, &renameField, &storageFolderField })
        addAndMakeVisible (*field);
    addAndMakeVisible (appThemeComboBox);
    for (auto* list : { &libraryList, &searchResultsList, &mainPresetList })
        addAndMakeVisible (*list);
    // The performance sliders are added last and so draw above everything else.
    for (auto* slider : { &masterVolumeSlider, &polyphonySlider, &transposeSlider, &pitchBendRangeSlider,
                          &glissandoSlider, &sweepOffsetSlider })
        addAndMakeVisible (*slider);
}

void BrindleAudioProcessorEditor::endOpenSliderDrags()
{
    // A slider's attachment ends the host's edit gesture when the drag ends; closed
    // mid-drag, the slider would never see the release, and the host would keep the
    // parameter "in gesture". The release is handed to it here instead.
    std::function<void (juce::Component&)> visit = [&visit] (juce::Component& parent)
    {
        // The walk visits every component under the editor, at any depth.
        for (auto* child : parent.getChildren())
        {
            // Only a slider whose mouse button is still down gets the synthetic release.
            if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->isMouseButtonDown())
            {
                // One timestamp serves as both the event time and the mouse-down time.
                const auto now = juce::Time::getCurrentTime();
                // The event comes from the main mouse source at position zero, with default
                // pressure, orientation, rotation and tilt. It targets the slider itself, counts
                // one click and is not a long press.
                slider->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                   juce::MouseInputSource::defaultPressure,
                                                   juce::MouseInputSource::defaultOrientation,
                                                   juce::MouseInputSource::defaultRotation,
                                                   juce::MouseInputSource::defaultTiltX,
                                                   juce::MouseInputSource::defaultTiltY,
                                                   slider, slider, now, {}, now, 1, false));
            }
            // Unlike renewValueBoxes, the walk continues into each child, including a slider's own
            // children.
            visit (*child);
        }
    };
    visit (*this);
}

void BrindleAudioProcessorEditor::trackDialog (juce::Component* dialog)
{
    // Deleted dialogs leave null weak references. These are pruned on every call, so the list only
    // holds dialogs still alive.
    openDialogs.erase (std::remove_if (openDialogs.begin(), openDialogs.end(),
                                       [] (const auto& d) { return d == nullptr; }),
                       openDialogs.end());
    // A null dialog only prunes and repaints; it is never stored.
    if (dialog != nullptr)
        openDialogs.emplace_back (dialog);
    // The repaint lets paintOverChildren dim the window behind the new dialog.
    repaint();
}

// Each dialog still alive is deleted outright, and then the list is emptied.
void BrindleAudioProcessorEditor::closeOpenDialogs()
{
    // A dialog's completion callback holds a weak reference to the editor and runs later
    // (the framework cancels a deleted modal component asynchronously), so it finds no editor.
    for (auto& dialog : openDialogs)
        if (auto* d = dialog.getComponent())
            delete d;
    openDialogs.clear();
}

//==============================================================================
void BrindleAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the processor's broadcasts trigger a refresh. Any other broadcaster is ignored.
    if (source == static_cast<juce::ChangeBroadcaster*> (&brindleProcessor))
        refreshFromProcessor();
}

// The first case that applies wins: a restore in progress, then a loaded instrument, then the
// empty state.
juce::String BrindleAudioProcessorEditor::statusLineText (const EditorSnapshot& snapshot, int selectedIndex, int playingIndex)
{
    if (snapshot.restoreInProgress)
    {
        // The selected library's name is added only when the index points into the list. Otherwise
        // the line ends after "background".
        juce::String text ("Loading library in the background");
        if (isValidIndex (selectedIndex, snapshot.libraries.size()))
            text << ": " << librarytext::libraryName (snapshot.libraries, selectedIndex);
        return text;
    }
    // The name comes from the playing index, not the selected one. This matters because a selected
    // library whose load failed is not the one named.
    if (snapshot.hasInstrument)
        return "Loaded: " + loadedLibraryText (snapshot, playingIndex);
    return "No patch loaded. Drag and drop an SF2 or SFZ file here, or click Import SF2/SFZ to get started.";
}

juce::String BrindleAudioProcessorEditor::messageLineText (const EditorSnapshot& snapshot)
{
    juce::String text;
    // During a restore, the processor's message is replaced. Without an instrument, the start-up
    // prompt is dropped, since the status line already asks for an import.
    if (snapshot.restoreInProgress)
        text = "Loading selected soundbank...";
    else if (snapshot.hasInstrument || snapshot.statusMessage != "Import an SF2 or SFZ to get started.")
        text = snapshot.statusMessage;

    // A start-up notice stays on the line beside whatever the loads say meanwhile.
    if (snapshot.notice.isEmpty() || text.contains (snapshot.notice))
        return text;
    // With no other text, the notice stands alone.
    if (text.isEmpty())
        return snapshot.notice;
    // A separator joins the two parts. "Loaded." gives "Loaded. " followed by the notice, and
    // "Loaded" gives "Loaded. " followed by the notice as well.
    return text + (text.endsWithChar ('.') ? " " : ". ") + snapshot.notice;
}

juce::String BrindleAudioProcessorEditor::currentPatchText (const juce::String& activeCustomPresetName,
                                                            const EditorSnapshot& snapshot)
{
    // An active custom preset's name takes precedence over the bank and program.
    if (activeCustomPresetName.isNotEmpty())
        return activeCustomPresetName;

    // The first preset matching both the bank and the program names the patch. For bank 0, program
    // 5 it gives "[0:5] " followed by the display name.
    for (const auto& preset : snapshot.presets)
        if (preset.bank == snapshot.bank && preset.program == snapshot.program)
            return "[" + juce::String (snapshot.bank) + ":" + juce::String (snapshot.program) + "] "
                   + BrindleAudioProcessor::getPresetDisplayName (preset);

    // With an instrument but no matching preset, only the numbers show, as in "[0:5]".
    if (snapshot.hasInstrument)
        return "[" + juce::String (snapshot.bank) + ":" + juce::String (snapshot.program) + "]";
    return "No patch loaded";
}

juce::String BrindleAudioProcessorEditor::loadedLibraryText (const EditorSnapshot& snapshot, int libraryIndex)
{
    // A valid index names the library from the given list.
    if (isValidIndex (libraryIndex, snapshot.libraries.size()))
        return librarytext::libraryName (snapshot.libraries, libraryIndex);
    // An index outside the list falls back to the file name of the loaded path while an instrument
    // is loaded.
    if (snapshot.hasInstrument)
        return storedpath::fileName (snapshot.loadedFileName);
    // Without an instrument, a negative index gives "None". A non-negative index past the list's
    // end gives "Nothing loaded".
    if (libraryIndex < 0)
        return "None";
    return "Nothing loaded";
}

// A fresh snapshot is taken on every call, not the one cached by the last refresh.
juce::String BrindleAudioProcessorEditor::describeCurrentPatch()
{
    return currentPatchText (brindleProcessor.getActiveCustomPresetName(), brindleProcessor.getEditorSnapshot());
}

juce::String BrindleAudioProcessorEditor::describeLoadedLibrary()
{
    // The editor's copied list decides the name; the fresh snapshot only the fallbacks.
    // A library that is selected but failed to load is not the one playing.
    auto snapshot = brindleProcessor.getEditorSnapshot();
    // Only the library list is replaced. The fallback fields come from the fresh snapshot.
    snapshot.libraries = libraries;
    return loadedLibraryText (snapshot, playingLibraryIndex);
}

void BrindleAudioProcessorEditor::updateStatusLabels()
{
    // While a restore runs, the patch label shows "Loading..." regardless of any custom preset or
    // bank.
    if (restoreInProgress)
    {
        currentPatchLabel.setText ("Loading...", juce::dontSendNotification);
        currentPatchLabel.setTooltip ("Loading selected soundbank...");
        return;
    }
    const auto description = describeCurrentPatch();
    currentPatchLabel.setText (description, juce::dontSendNotification);
    currentPatchLabel.setTooltip (description);
}

// This pulls a snapshot and copies it into the editor's cached fields. It then rebuilds every
// label, button state, combo box and list from those fields.
void BrindleAudioProcessorEditor::refreshFromProcessor()
{
    // The pending combo choices are applied before the snapshot is read.
    applyPendingComboChoices();
    const auto snapshot = brindleProcessor.getEditorSnapshot();

    // Save, Save As and Reset work only on a loaded instrument.
    for (auto* button : { &saveButton, &saveAsButton, &resetButton })
        button->setEnabled (snapshot.hasInstrument);

    // These cached copies feed the other methods between refreshes, such as the hints in paint and
    // describeLoadedLibrary.
    libraries = snapshot.libraries;
    selectedLibraryIndex = snapshot.selectedLibraryIndex;
    hasInstrument = snapshot.hasInstrument;
    restoreInProgress = snapshot.restoreInProgress;
    importedLibraryCount = snapshot.importedLibraryCount;
    includedLibraryCount = snapshot.includedLibraryCount;
    currentBank = snapshot.bank;
    currentProgram = snapshot.program;
    // A library can stay selected while its load failed and another instrument plays on:
    // whatever names or acts on the playing patch goes by the file the engine holds.
    playingLibraryIndex = hasInstrument ? librarytext::playingLibraryIndex (libraries, brindleProcessor.getEngine().getLoadedPath(),
                                                                            selectedLibraryIndex)
                                        : -1;

    // An index of -1 or one past the list's end leaves no selected library.
    const bool validLibrary = isValidIndex (selectedLibraryIndex, libraries.size());
    // The pointer points into the libraries vector just assigned. It is only used within this
    // call.
    const ImportedLibrary* selectedLibrary = validLibrary ? &libraries[static_cast<size_t> (selectedLibraryIndex)] : nullptr;

    statusLabel.setText (statusLineText (snapshot, selectedLibraryIndex, playingLibraryIndex), juce::dontSendNotification);
    statusLabel.setTooltip (statusLabel.getText());   // the whole line where it is cut
    messageLabel.setText (messageLineText (snapshot), juce::dontSendNotification);
    messageLabel.setTooltip (messageLabel.getText());   // the whole message where it is cut
    // Every refresh that finds a notice reports it as shown again.
    if (snapshot.notice.isNotEmpty())
        brindleProcessor.noticeShown (snapshot.notice);

    unloadButton.setEnabled (snapshot.hasInstrument);
    removeSelectedButton.setEnabled (validLibrary);
    restoreStarterSoundsButton.setEnabled (snapshot.hasHiddenIncludedLibraries);
    // Renaming is offered only for a selected library that is not included content.
    renameButton.setEnabled (selectedLibrary != nullptr && ! selectedLibrary->isIncludedContent);

    // The default library's identifier is read fresh on every refresh, not taken from the
    // snapshot.
    defaultLibraryIdentifier = brindleProcessor.readDefaultLibraryIdentifier();
    setDefaultButton.setEnabled (validLibrary);
    setDefaultButton.setButtonText (librarytext::defaultButtonText (
        selectedLibrary != nullptr && librarytext::isDefaultLibrary (selectedLibrary->identifier, defaultLibraryIdentifier)));

    // With no libraries, the combo box is disabled, though it still holds the "None" item.
    libraryFileComboBox.setEnabled (! libraries.empty());
    libraryFileComboBox.setTitle ("Library File");

    updateStatusLabels();
    refreshBankComboBox();

    // The flag is raised only for the span of the refill and reselection below.
    updatingLibraryCombo = true;
    // Item 0 is "None", so library i sits at item i + 1.
    juce::StringArray libraryItems ("None");
    for (size_t i = 0; i < libraries.size(); ++i)
        libraryItems.add (librarytext::libraryName (libraries, static_cast<int> (i)));
    refillComboBox (libraryFileComboBox, libraryItems);
    const int shownLibrary = shownLibraryIndex();
    // A shown index of -1 selects item 0 ("None"). An index of 2 selects item 3.
    const int libraryItem = shownLibrary < 0 ? 0 : shownLibrary + 1;
    // An item past the end of the refilled list selects nothing (-1).
    libraryFileComboBox.setSelectedItemIndex (libraryItem < libraryFileComboBox.getNumItems() ? libraryItem : -1,
                                              juce::dontSendNotification);
    // This remembers the item the refill chose.
    libraryComboRefilledItem = libraryFileComboBox.getSelectedItemIndex();
    libraryFileComboBox.setTooltip (libraryFileComboBox.getText());   // the whole name where it is cut
    updatingLibraryCombo = false;

    // The flag is raised while both combo boxes are reselected below.
    updatingCombos = true;
    // The bank's position in bankNumbers is its combo item. For example, with {0, 8, 128} and bank
    // 8, item 1 is selected; a bank not in the list selects nothing.
    const auto bankPosition = std::find (bankNumbers.begin(), bankNumbers.end(), currentBank);
    bankComboBox.setSelectedItemIndex (bankPosition == bankNumbers.end() ? -1 : static_cast<int> (bankPosition - bankNumbers.begin()),
                                       juce::dontSendNotification);
    // The preset combo is refreshed before bankPresets is searched for the current program.
    refreshPresetComboBox();
    const auto presetPosition = std::find_if (bankPresets.begin(), bankPresets.end(),
                                              [this] (const PresetInfo& preset) { return preset.program == currentProgram; });
    presetComboBox.setSelectedItemIndex (presetPosition == bankPresets.end() ? -1 : static_cast<int> (presetPosition - bankPresets.begin()),
                                         juce::dontSendNotification);
    // These record the items the refill left selected, read back from the combo boxes.
    bankComboRefilledItem = bankComboBox.getSelectedItemIndex();
    presetComboRefilledItem = presetComboBox.getSelectedItemIndex();
    updatingCombos = false;

    // The flag is raised for the span of the list's update and reselection.
    updatingLibraryList = true;
    libraryList.updateContent();
    // The list's selected row follows the selected library. An invalid index clears the selection.
    if (validLibrary)
        libraryList.selectRow (selectedLibraryIndex);
    else
        libraryList.deselectAllRows();
    libraryList.repaint();
    updatingLibraryList = false;

    refreshRenameField();
    showStorageFolder();
    storageNoteLabel.setText (storageNoteText, juce::dontSendNotification);

    // The two preset lists are rebuilt last, after every cached field is current.
    rebuildMainPresetList();
    rebuildLibrarySearchList();
}

//==============================================================================
void BrindleAudioProcessorEditor::updatePageVisibility()
{
    // Page 0 is the main page, with sub page 0 as Play and 1 as Sound. Page 1 is the library and
    // page 2 is settings; any other page shows none of these groups.
    const bool main = currentPage == 0;
    const bool play = main && mainSubPage == 0;
    const bool sound = main && mainSubPage == 1;
    const bool library = currentPage == 1;
    const bool settings = currentPage == 2;

    // The current patch, library file and bank widgets show on both the Play and Sound sub pages.
    for (auto* c : std::initializer_list<juce::Component*> { &currentPatchTitleLabel, &currentPatchLabel, &libraryFileLabel,
                                                             &libraryFileComboBox, &bankLabel, &bankComboBox })
        c->setVisible (main);

    for (auto& label : performanceRowLabels)
        label.setVisible (play);
    for (auto* c : std::initializer_list<juce::Component*> { &masterVolumeSlider, &polyphonySlider, &transposeSlider,
                                                             &pitchBendRangeSlider, &glissandoSlider, &glideModeComboBox,
                                                             &sweepOffsetSlider, &mainListHeaderLabel, &bankModeButton,
                                                             &favouritesModeButton, &findPresetLabel, &bankSearchField,
                                                             &addFavouriteButton, &mainPresetList })
        c->setVisible (play);

    // The three graph controls may be null, and a null one is skipped.
    for (auto* c : std::initializer_list<juce::Component*> { &filterTypeComboBox, filterControl.get(),
                                                             volumeEnvelopeControl.get(), filterEnvelopeControl.get(),
                                                             &saveButton, &saveAsButton, &resetButton })
        if (c != nullptr)
            c->setVisible (sound);
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i].setVisible (sound);
        knobLabels[i].setVisible (sound);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &searchTitleLabel, &librarySearchField, &resultsSummaryLabel,
                                                             &importedFilesLabel, &libraryList, &renameTitleLabel,
                                                             &renameField, &renameButton, &removeSelectedButton,
                                                             &setDefaultButton, &instrumentResultsLabel, &allFilterButton,
                                                             &favouritesFilterButton, &searchResultsList,
                                                             &addToFavouritesButton })
        c->setVisible (library);

    for (auto* c : std::initializer_list<juce::Component*> { &storageTitleLabel, &storageFolderField, &chooseFolderButton,
                                                             &useDefaultStorageButton, &appThemeTitleLabel, &appThemeComboBox,
                                                             &versionTitleLabel, &versionLabel, &starterSoundsTitleLabel,
                                                             &restoreStarterSoundsButton, &storageNoteLabel, &checkButton,
                                                             &getLatestVersionButton })
        c->setVisible (settings);
    // The update label shows only on Settings, and only when an update is available or the check
    // failed.
    updateLabel.setVisible (settings && (updateAvailable || updateCheckFailed));
    // The status line moves with the page, because the Sound page's buttons take the left of the
    // top row.
    statusLabel.setBounds (statusLineBounds (resetButton, importButton, sound));

    // The preset label and combo box are always hidden, whatever the page. refreshFromProcessor
    // still keeps the combo box's selection current.
    presetLabel.setVisible (false);
    presetComboBox.setVisible (false);

    // The Play tab is lit only on the Play sub page, not on Sound, even though both belong to page
    // 0.
    const std::pair<juce::TextButton*, bool> tabs[] = {
        { &mainTabButton, play }, { &soundTabButton, sound }, { &libraryBrowserTabButton, library }, { &settingsTabButton, settings }
    };
    for (const auto& [tab, active] : tabs)
    {
        tab->setColour (juce::TextButton::buttonColourId, active ? accentColour() : outlineColour());
        tab->setColour (juce::TextButton::textColourOffId, active ? textColour() : secondaryTextColour());
    }

    // The Library page's filter and the Play page's list mode each light the segment that matches
    // their value.
    const std::pair<juce::TextButton*, bool> segments[] = {
        { &allFilterButton, libraryFilter == 0 }, { &favouritesFilterButton, libraryFilter == 1 },
        { &bankModeButton, mainListMode == 0 }, { &favouritesModeButton, mainListMode == 1 }
    };
    for (const auto& [segment, active] : segments)
        segment->setColour (juce::TextButton::buttonColourId, active ? primaryButtonColour() : buttonColour());
}

// This switches the page, restores the editor's fixed size, then re-runs visibility, layout and
// painting for the new page.
void BrindleAudioProcessorEditor::showPage (int page, int subPage)
{
    // A negative subPage leaves the main sub page as it was.
    if (subPage >= 0)
        mainSubPage = subPage;
    currentPage = page;
    setBounds (getX(), getY(), editorWidth, editorHeight);
    updatePageVisibility();
    // Layout is called explicitly because setBounds at an unchanged size does not call resized.
    // The status line's bounds depend on the page.
    resized();
    repaint();
}

void BrindleAudioProcessorEditor::onMainTab()
{
    showPage (0, 0);
}

void BrindleAudioProcessorEditor::onSoundTab()
{
    showPage (0, 1);
}

void BrindleAudioProcessorEditor::onLibraryBrowserTab()
{
    showPage (1);
}

void BrindleAudioProcessorEditor::onSettingsTab()
{
    showPage (2);
    // Each visit to Settings starts a check, with false passed as its argument.
    startUpdateCheck (false);
}

void BrindleAudioProcessorEditor::onUnload()
{
    brindleProcessor.unloadInstrument();
}

//==============================================================================
juce::Rectangle<int> BrindleAudioProcessorEditor::contentArea() const
{
    const int w = juce::jmax (getWidth() - 48, 0);
    const int h = juce::jmax (getHeight() - 48, 0);
    // A very short editor gets a header of its whole height and a zero gap, never a negative
    // height. With h at 100, the header is 100 and the gap 0.
    const int header = juce::jmin (h, 106);
    const int gap = juce::jmin (h - header, 14);
    return { 24, 24 + header + gap, w, h - header - gap };
}

void BrindleAudioProcessorEditor::layoutLabelledRow (juce::Rectangle<int>& area, int gap, int rowHeight,
                                                     juce::Component& label, juce::Component& control)
{
    // The gap is taken first, clamped to what is left of the area, and consumed from the caller's
    // rectangle.
    area.removeFromTop (juce::jmin (gap, area.getHeight()));
    const auto row = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));
    // The label is at most 146 wide. It sits 5 pixels down from the row's top and is 32 high.
    const int labelWidth = juce::jmin (row.getWidth(), 146);
    label.setBounds (row.getX(), row.getY() + 5, labelWidth, 32);
    // The control starts 12 pixels right of the label and leaves a 12-pixel right margin. A
    // 400-pixel row gives a label of 146 and a control of 230 at offset 158.
    control.setBounds (row.getX() + labelWidth + 12, row.getY(), juce::jmax (row.getWidth() - labelWidth - 24, 0), row.getHeight());
}

void BrindleAudioProcessorEditor::resized()
{
    const int w = juce::jmax (getWidth() - 48, 0);
    const int h = juce::jmax (getHeight() - 48, 0);

    // The tabs are anchored to the right edge through w. At an editor width of 1000, w is 952 and
    // the Settings tab spans x 854 to 974.
    mainTabButton.setBounds (w - 508, 26, 106, 52);
    soundTabButton.setBounds (w - 390, 26, 106, 52);
    libraryBrowserTabButton.setBounds (w - 272, 26, 162, 52);
    settingsTabButton.setBounds (w - 98, 26, 120, 52);

    // The wordmark gets the width left of the tabs and goes negative-free only while w is above
    // 562.
    wordmarkLabel.setBounds (24, 36, w - 562, 50);
    importButton.setBounds (w - 240, 91, 148, 28);
    unloadButton.setBounds (w - 82, 91, 106, 28);
    saveButton.setBounds (24, 90, 62, 30);
    saveAsButton.setBounds (94, 90, 100, 30);
    resetButton.setBounds (202, 90, 152, 30);
    // The status line uses the same Sound test as updatePageVisibility, so a resize keeps its
    // start after Reset.
    statusLabel.setBounds (statusLineBounds (resetButton, importButton, currentPage == 0 && mainSubPage == 1));

    // The message line fills the gap between the header and the content, using the same sums as
    // contentArea.
    const int header = juce::jmin (h, 106);
    const int gap = juce::jmin (h - header, 14);
    messageLabel.setBounds (24, 24 + header, w, gap);

    const auto content = contentArea();
    // The top band is 74 pixels, or less if the content is shorter. The cards paint draws use the
    // same height.
    const int band = juce::jmin (content.getHeight(), 74);
    // The title column matches the 250-pixel patch card less 36 pixels of insets. A result below 1
    // is clamped to 0.
    int titleWidth = juce::jmin (w, 250) - 36;
    if (titleWidth < 1)
        titleWidth = 0;
    // With a 74-pixel band, m is 46 and r is 20. The title takes 20 pixels at 14 below the card's
    // top, and the patch name takes the next 26.
    const int m = juce::jmax (band - 28, 0);
    const int r = juce::jmin (m, 20);
    currentPatchTitleLabel.setBounds (42, content.getY() + 14, titleWidth, r);
    currentPatchLabel.setBounds (42, content.getY() + 14 + r, titleWidth, m - r);

    // The Play page lays itself out in the whole content area.
    layoutPlayPage (content);

    // The Sound page starts below the band and a further gap of up to 14 pixels.
    auto belowBand = content.withTrimmedTop (band);
    belowBand.removeFromTop (juce::jmin (belowBand.getHeight(), 14));
    layoutSoundPage (belowBand);

    // Every page is laid out on each resize, whatever page is shown; visibility decides which one
    // appears.
    layoutLibraryPage (content);
    layoutSettingsPage (content);
}

//==============================================================================
void BrindleAudioProcessorEditor::paint (juce::Graphics& g)
{
    const bool modern = isModernTheme();
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    const auto base = modern ? juce::Colour (12, 12, 14) : juce::Colour (14, 18, 24);
    // A vertical gradient runs from a slightly brighter tone of the base colour at the top to a
    // darker one at the bottom.
    g.setGradientFill ({ base.brighter (0.03f), width / 2.0f, 0.0f, base.darker (0.08f), width / 2.0f, height, false });
    g.fillAll();

    const auto dark = darkCardColour();
    const auto page = cardColour();
    const auto outline = outlineColour();
    // The outer card is inset 8 pixels on each side, with its size clamped at zero.
    paintCard (g, { 8.0f, 8.0f, juce::jmax (width - 16.0f, 0.0f), juce::jmax (height - 16.0f, 0.0f) }, 16.0f, dark, outline, false);

    const auto content = contentArea().toFloat();
    const float x0 = content.getX(), y0 = content.getY(), w = content.getWidth(), c = content.getHeight();

    if (currentPage == 0)
    {
        // The main page's two top cards share the band's height. The left one is up to 250 wide,
        // matching the patch title column in resized.
        const float band = juce::jmin (c, 74.0f);
        const float a = juce::jmin (w, 250.0f);
        paintCard (g, { x0, y0, a, band }, 12.0f, page, outline, true);
        paintCard (g, { x0 + a + 14.0f, y0, juce::jmax (w - a - 14.0f, 0.0f), band }, 12.0f, page, outline, false);

        // The area below the band loses a gap of up to 14 pixels; the rest is clamped at zero.
        float rest = c - band;
        const float y1 = y0 + band + juce::jmin (rest, 14.0f);
        rest = juce::jmax (rest - 14.0f, 0.0f);

        if (mainSubPage == 1)
        {
            paintSoundPageSections (g, { x0, y1, w, rest });
        }
        else
        {
            // The list card is 36% of the width, truncated to whole pixels and capped at 350. At w
            // 952 it is 342.
            const float l = juce::jmin (w, static_cast<float> (static_cast<int> (w * 0.36f)), 350.0f);
            paintCard (g, { x0, y1, l, rest }, 12.0f, page, outline, false);
            const juce::Rectangle<float> controls (x0 + l + 14.0f, y1, juce::jmax (w - l - 14.0f, 0.0f), rest);
            paintCard (g, controls, 12.0f, dark, outline, false);

            const float lineWidth = juce::jmax (controls.getWidth() - 68.0f, 0.0f);
            // The accent line is 1 pixel high, or 0 when the controls card is under 36 pixels
            // tall.
            const float lineHeight = juce::jmin (juce::jmax (controls.getHeight() - 36.0f, 0.0f), 1.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
            g.fillRoundedRectangle (controls.getX() + 34.0f, controls.getY() + 18.0f, lineWidth, lineHeight, 0.5f);
            g.setColour (accentColour().withAlpha ((juce::uint8) 0x2e));
            // The accent part covers the first 38% of the faint line.
            g.fillRoundedRectangle (controls.getX() + 34.0f, controls.getY() + 18.0f, lineWidth * 0.38f, lineHeight, 0.5f);
        }
    }
    else if (currentPage == 1)
    {
        // The library page has a top card of up to 96 pixels. Below it, the left card takes 39% of
        // the width and the right card the rest after a gap.
        const float top = juce::jmin (c, 96.0f);
        paintCard (g, { x0, y0, w, top }, 12.0f, page, outline, false);
        float rest = c - top;
        const float gap = juce::jmin (rest, 14.0f);
        rest -= gap;
        const float y1 = y0 + top + gap;
        const float left = juce::jmin (w, static_cast<float> (static_cast<int> (w * 0.39f)));
        paintCard (g, { x0, y1, left, rest }, 12.0f, page, outline, false);
        const float gap2 = juce::jmin (w - left, 14.0f);
        paintCard (g, { x0 + left + gap2, y1, juce::jmax (w - left - gap2, 0.0f), rest }, 12.0f, page, outline, false);
    }
    else if (currentPage == 2)
    {
        // The settings card starts 156 pixels into the content and fills the rest.
        const float offset = juce::jmin (c, 156.0f);
        paintCard (g, { x0, y0 + offset, w, c - offset }, 12.0f, dark, outline, false);

        if (updateAvailable)
        {
            // The highlight follows the update label's bounds, inset 2 pixels at the top and
            // bottom.
            const auto b = updateLabel.getBounds().toFloat();
            const juce::Rectangle<float> highlight (b.getX(), b.getY() + 2.0f, b.getWidth(), juce::jmax (b.getHeight() - 4.0f, 0.0f));
            g.setColour (accentColour().withAlpha ((juce::uint8) 0x1a));
            g.fillRoundedRectangle (highlight, 6.0f);
            g.setColour (accentColour().withAlpha ((juce::uint8) 0x47));
            g.drawRoundedRectangle (highlight, 6.0f, 1.0f);
        }
    }

    // The hints are drawn last, so they lie on top of the cards and show through the transparent
    // lists.
    paintEmptyListHints (g);
}

void BrindleAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // The drop overlay is drawn first, so the dimming below also covers it while a dialog is open.
    paintDropOverlay (g);

    // The window behind a dialog is dimmed, so the dialog reads as the one thing to answer.
    if (std::any_of (openDialogs.begin(), openDialogs.end(),
                     [] (const auto& d) { return d != nullptr && d->isCurrentlyModal (false); }))
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
}

void BrindleAudioProcessorEditor::paintEmptyListHints (juce::Graphics& g)
{
    // The lists have transparent backgrounds, so the hints show through them. The
    // context's default font is used on purpose.
    g.setColour (secondaryTextColour());

    // The hint shows only on the Play sub page, and only while that page's list has no rows.
    if (currentPage == 0 && mainSubPage == 0 && mainRows.empty())
        g.drawText (mainListHint(), mainPresetList.getBounds().reduced (12), juce::Justification::centred, true);

    if (currentPage == 1)
    {
        // The library hint may span several lines, so it goes through drawHintLines rather than
        // one drawText.
        if (libraries.empty())
            drawHintLines (g, librarytext::libraryListEmptyHint(), libraryList.getBounds().reduced (16));
        if (searchRows.empty())
            g.drawText (resultsHint(), searchResultsList.getBounds().reduced (16), juce::Justification::centred, true);
    }
}

juce::String BrindleAudioProcessorEditor::mainListHint() const
{
    // A search text that normalises to empty counts as no search.
    return editortext::mainListEmptyHint (mainListMode == 1, presetrows::normaliseQuery (bankSearchField.getText()).isNotEmpty(),
                                          restoreInProgress, hasInstrument, ! bankPresets.empty());
}

juce::String BrindleAudioProcessorEditor::resultsHint() const
{
    return librarytext::resultsEmptyHint (libraryFilter == 1, presetrows::normaliseQuery (librarySearchField.getText()).isNotEmpty(),
                                          ! libraries.empty());
}

void BrindleAudioProcessorEditor::paintDropOverlay (juce::Graphics& g)
{
    // Files can be dropped on every page, so every page shows the drag.
    if (! dragOver)
        return;

    // The overlay covers the editor inset by 18 pixels, with its size clamped at zero.
    const juce::Rectangle<float> area (18.0f, 18.0f, juce::jmax (static_cast<float> (getWidth()) - 36.0f, 0.0f),
                                       juce::jmax (static_cast<float> (getHeight()) - 36.0f, 0.0f));
    // The tint fades from the accent at the top to transparent at the bottom.
    g.setGradientFill ({ accentColour().withAlpha (0.16f), area.getCentreX(), area.getY(),
                         juce::Colours::transparentBlack, area.getCentreX(), area.getBottom(), false });
    g.fillRoundedRectangle (area, 14.0f);
    g.setColour (accentColour());
    g.drawRoundedRectangle (area, 14.0f, 2.0f);

    // The note lies over the page's list, where it hides rows but no title or control, or
    // else just below the status line; it has an opaque backing to stay readable.
    const juce::String text ("Drop SF2 or SFZ files to import them into the local library");
    // The default spot is 60 pixels high, 6 below the status line, and inset 22 pixels
    // horizontally.
    auto target = area.reduced (22.0f, 0.0f).withTop (static_cast<float> (statusLabel.getBottom()) + 6.0f).withHeight (60.0f);
    // The Library page's results list is tried first. The two lists never show on the same page,
    // so at most one of them matches.
    for (auto* list : { &searchResultsList, &mainPresetList })
        if (list->isVisible())
        {
            target = list->getBounds().toFloat().reduced (8.0f);
            break;
        }
    const auto font = bodyFont (15.0f, true);
    const float textWidth = font.getStringWidthFloat (text);
    // The note takes two lines when its width plus 40 pixels of padding does not fit the target.
    const int lines = textWidth + 40.0f > target.getWidth() ? 2 : 1;
    // The backing is the note's width plus 40, and its line height times the line count plus 24.
    // Both are capped to the target.
    const auto backing = target.withSizeKeepingCentre (juce::jmin (target.getWidth(), textWidth + 40.0f),
                                                       juce::jmin (target.getHeight(), font.getHeight() * static_cast<float> (lines) + 24.0f));
    g.setColour (darkCardColour());
    g.fillRoundedRectangle (backing, 10.0f);
    g.setColour (accentColour());
    g.drawRoundedRectangle (backing, 10.0f, 1.0f);

    g.setColour (textColour());
    g.setFont (font);
    // With a minimum scale of 1.0, the note is wrapped onto its lines but never squeezed.
    g.drawFittedText (text, backing.reduced (12.0f, 8.0f).toNearestInt(), juce::Justification::centred, lines, 1.0f);
}
