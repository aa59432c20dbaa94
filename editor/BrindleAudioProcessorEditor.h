#pragma once

#include "editor/EditorLookAndFeel.h"
#include "editor/PresetRows.h"
#include "plugin/BrindleAudioProcessor.h"
#include "update/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class FilterControl;
class EnvelopeControl;

/** The plug-in's window: a fixed 940 x 650 editor with the pages Play and Sound (the two
    views of the Main page), Library Browser and Settings.

    The editor reads the processor only through EditorSnapshot copies (one per change
    message), the parameter tree and a few read operations; every user action is one call
    into the processor. Everything here runs on the message thread.

    The class is spread over files by concern: EditorFrame.cpp (construction, tabs,
    visibility, layout, painting, refresh), EditorTheme.cpp (palette, fonts, cards),
    PlayPage.cpp, SoundPage.cpp, LibraryPage.cpp, SettingsPage.cpp, UpdateRow.cpp,
    ImportQueue.cpp, CustomPresetDialog.cpp and KeyForwarding.cpp. Members are declared
    in construction order (destruction runs in reverse): attachments after the widgets
    they attach to, the look-and-feel before every widget that draws through it.
*/
class BrindleAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::ChangeListener,
                                    public juce::FileDragAndDropTarget
{
public:
    explicit BrindleAudioProcessorEditor (BrindleAudioProcessor&);
    ~BrindleAudioProcessorEditor() override;

    //============================================================================== component
    void parentHierarchyChanged() override;
    /** A focus traverser with no default component: a click on anything but a text field
        never moves keyboard focus into a text field (the framework would pick the first). */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void paint (juce::Graphics&) override;
    /** The drop overlay, above the page's widgets so that its text shows. */
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //============================================================================== theme
    // Read sharedEditorTheme on every call (1 = Modern, anything else Classic).
    static bool isModernTheme() noexcept;
    static juce::Colour buttonColour();
    static juce::Colour accentColour();
    static juce::Colour primaryButtonColour();
    static juce::Colour outlineColour();
    static juce::Colour textColour();
    static juce::Colour secondaryTextColour();
    static juce::Colour mutedTextColour();
    static juce::Colour panelColour();
    static juce::Colour dangerColour();
    static juce::Colour highlightOutlineColour();
    static juce::Colour cardColour();
    /** The darker card behind the window and the controls. */
    static juce::Colour darkCardColour();
    /** The hint a text field shows while empty. */
    static juce::Colour placeholderTextColour();
    /** The line under a preset's name in the lists; the playing preset's in the accent colour. */
    static juce::Colour presetRowSubtitleColour (bool playing);

    static juce::Font bodyFont (float height, bool bold = false);
    static juce::Font headingFont (float height);

    /** The wordmark's typeface, made once from the font compiled into the module. */
    static juce::Typeface::Ptr wordmarkTypeface();

    static void paintCard (juce::Graphics&, juce::Rectangle<float> bounds, float cornerRadius,
                           juce::Colour fill, juce::Colour outline, bool highlighted);

    // Styles shared by the pages, in the palette of the moment (kept until the editor closes).
    /** Text, font and colour; centred left and not clickable, like every title and row label. */
    static void styleLabel (juce::Label&, const juce::String& text, const juce::Font&, juce::Colour);
    /** A page title: bodyFont 13 bold in titleColour. */
    static void styleTitleLabel (juce::Label&, const juce::String& text);
    /** The accent as small titles use it. */
    static juce::Colour titleColour();
    /** Style "secondary", face buttonColour, text textColour. */
    static void styleSecondaryButton (juce::TextButton&);
    /** Whether index addresses one of size entries of a copied list. */
    static bool isValidIndex (int index, size_t size) noexcept { return index >= 0 && static_cast<size_t> (index) < size; }
    /** The combo-box colours of every combo box of the editor. */
    static void styleComboBox (juce::ComboBox&);
    /** One line, Return adds no line, no scroll bars, bodyFont of this height, text-field colours. */
    static void styleTextField (juce::TextEditor&, float fontHeight);

    //============================================================================== frame
    /** Takes one snapshot and refreshes every page from it. */
    void refreshFromProcessor();
    /** Shows and hides every widget for the current page and colours tabs and segments. */
    void updatePageVisibility();
    void updateStatusLabels();
    juce::String describeCurrentPatch();
    juce::String describeLoadedLibrary();

    /** The status-line and current-patch rules over plain values (tested without a window).
        A load under way names the selected library; otherwise the line names the playing one. */
    static juce::String statusLineText (const EditorSnapshot&, int selectedLibraryIndex, int playingLibraryIndex);
    static juce::String messageLineText (const EditorSnapshot&);
    static juce::String currentPatchText (const juce::String& activeCustomPresetName, const EditorSnapshot&);
    static juce::String loadedLibraryText (const EditorSnapshot&, int libraryIndex);

    static void layoutLabelledRow (juce::Rectangle<int>& area, int gap, int rowHeight,
                                   juce::Component& label, juce::Component& control);

    void onMainTab();
    void onSoundTab();
    void onLibraryBrowserTab();
    void onSettingsTab();
    void onUnload();
    /** Shows a page; a subPage below zero keeps the Main page's view as it was. */
    void showPage (int page, int subPage = -1);

    //============================================================================== Play view
    void setUpPlayPage();
    void layoutPlayPage (juce::Rectangle<int> contentArea);
    void refreshBankComboBox();
    void refreshPresetComboBox();
    void rebuildMainPresetList();
    void selectBankFromComboBox();
    void onPresetComboChanged();
    void onLibraryFileChanged();
    /** Selects a library and loads a patch of it (bank < 0: its first preset). When the load
        fails at once while another instrument plays on, the old selection comes back, so the
        pages never show the failed library as the one playing. */
    void selectAndLoadLibrary (int libraryIndex, int bank, int program);
    void onMainListModeBank();
    void onMainListModeFavorites();
    void onToggleMainListFavorite();
    void onBankSearchChanged();
    /** The library the Play view shows: the one playing, or while a load runs or nothing
        plays the selected one. */
    int shownLibraryIndex() const noexcept;
    /** Acts on a choice the user made in one of the three boxes that is still waiting for
        its change callback, before a refill replaces the item it names. */
    void applyPendingComboChoices();
    /** Refills a box with items, IDs counted up from 1. While the box's popup is open its
        result may still be on its way; new items then get IDs of another range, so that a
        result picked from the old items selects none of the new ones. */
    static void refillComboBox (juce::ComboBox&, const juce::StringArray& items);

    //============================================================================== Sound view
    void setUpSoundPage();
    void createFilterControl();
    void createEnvelopeControls();
    void onFilterTypeChanged();
    void onSaveSound();
    void onSaveAs();
    void onResetSound();
    void layoutSoundPage (juce::Rectangle<int> area);
    void layoutEnvelopeSection (juce::Rectangle<int> section, int firstKnobIndex);
    void paintSoundPageSections (juce::Graphics&, juce::Rectangle<float> area);
    static void drawSectionHeading (juce::Graphics&, juce::Rectangle<float> card,
                                    const juce::String& title, const juce::String& subtitle);

    //============================================================================== Library Browser
    void setUpLibraryPage();
    void layoutLibraryPage (juce::Rectangle<int> contentArea);
    void rebuildLibrarySearchList();
    void onLibraryFilterAll();
    void onLibraryFilterFavorites();
    void onRenameLibrary();
    void onRemoveSelectedLibrary();
    void onToggleDefaultLibrary();
    void onToggleSearchRowFavorite();
    void onLibrarySearchChanged();
    /** Whether the processor's library list still holds, at index, the library the editor
        showed there; when not, the editor refreshes and the caller does nothing. */
    bool isStillShownLibrary (int index);
    /** A Main-list row of this library belongs to what plays: the playing library's rows and
        rows of no library (a custom preset whose file is not in the list). */
    bool isPlayingLibraryRow (int libraryIndex) const { return libraryIndex < 0 || libraryIndex == playingLibraryIndex; }
    /** The hints painted over the Main preset list and the Library Browser's results while
        they are empty, for the state shown now. */
    juce::String mainListHint() const;
    juce::String resultsHint() const;
    /** Refills the rename field only when the selected library changed (index, identifier
        or name), so a name being typed survives the status messages of a load; empties it
        without a valid selection. Called by the refresh. */
    void refreshRenameField();

    /** A library as the page showed it: its index in the copied list, identifier and name. */
    struct LibraryChoice
    {
        int index = -1;
        juce::String identifier;
        juce::String displayName;

        bool operator== (const LibraryChoice& other) const
        {
            return index == other.index && identifier == other.identifier && displayName == other.displayName;
        }
        bool operator!= (const LibraryChoice& other) const   { return ! operator== (other); }
    };

    //============================================================================== import queue
    struct PendingImport
    {
        juce::String path;
        bool loadAfterImport = false;
    };

    static bool hasSoundFontFile (const juce::StringArray& files);
    void onImport();
    void launchImportChooser();
    std::unique_ptr<juce::FileChooser> createImportChooser (const juce::File& startFolder);
    void onImportChooserResult (const juce::FileChooser&);
    /** The chooser's result handling, without a chooser: queues the chosen files (none
        when it was cancelled). */
    void onImportFilesChosen (const juce::Array<juce::File>& files);
    void queueImports (const juce::StringArray& paths);
    void runImportQueueMessage (int generation);
    void processImportQueue();
    void reportImportResults();

    //============================================================================== custom preset dialogs
    /** Opens the modal name dialog: an empty id saves a new preset, otherwise it renames
        that preset. */
    void showPresetNameDialog (const juce::String& customPresetId);
    /** The dialog's completion: acts only while both the editor and the dialog exist. */
    static void onPresetNameDialogClosed (int result, const juce::WeakReference<juce::Component>& dialog,
                                          const juce::WeakReference<juce::Component>& editor,
                                          const juce::String& customPresetId);
    void applyPresetNameDialogResult (int result, const juce::AlertWindow& dialog, const juce::String& customPresetId);
    /** The right-click menu of a custom preset row ("Rename...", "Delete preset"); nothing
        for an empty id (rows that are no custom presets). */
    void showCustomPresetMenu (const juce::String& customPresetId);
    void onCustomPresetMenuResult (int itemId, const juce::String& customPresetId);
    /** Dismisses the custom preset menu when it is still open (the destructor): it would
        otherwise stay on screen until the mouse moves. */
    void closeCustomPresetMenu();

    /** Keeps a dialog or message box the editor opened, so the destructor can close it. */
    void trackDialog (juce::Component* dialog);

    //============================================================================== Settings
    void setUpSettingsPage();
    void layoutSettingsPage (juce::Rectangle<int> contentArea);
    void onChooseFolder();
    void chooseStorageFolder();
    /** The current import storage folder when it exists, else the user's profile folder. */
    juce::File storageChooserStartFolder() const;
    void onStorageChooserResult (const juce::FileChooser&);
    void applyStorageFolder (const juce::FileChooser&);
    /** Takes a chosen folder; an empty File means the chooser was cancelled. */
    void applyStorageFolder (const juce::File& folder);
    void onUseDefaultStorage();
    void showStorageFolder();
    void onAppThemeChanged();
    void onRestoreStarterSounds();

    //============================================================================== update row
    void setUpUpdateRow();
    void startUpdateCheck (bool userRequested);
    /** The result callback handed to the checker; holds a weak reference to the editor. */
    UpdateCheck::Checker::ResultCallback onUpdateCheckResult (bool userRequested);
    static void handleUpdateResult (const juce::WeakReference<juce::Component>& editor,
                                    const UpdateCheck::Cache& cache, bool userRequested);
    void showUpdateStatus (const UpdateCheck::Cache& cache);
    /** The update row says that the check the user asked for failed. */
    void showUpdateCheckFailure();
    /** A well-formed https address: a host, address characters only, complete % escapes. */
    static bool isAcceptedDownloadAddress (const juce::String& address);
    /** "Update available: <version>", then " — " and the notes on one line (at most 90 characters). */
    static juce::String updateMessageText (const UpdateCheck::Cache& cache);
    /** The address the download button opens: the answer's accepted address, else the built-in page. */
    juce::String downloadPageTarget() const;
    /** False when the browser could not be started. */
    bool openDownloadPage();
    void onCheckForUpdates();
    void onGetLatestVersion();

    //============================================================================== keys
    /** Keeps typed keys with the host unless one of the editor's text fields has keyboard
        focus. A click on anything but a text field takes the focus from a text field and
        gives the window system's keyboard focus back to the host's window (the framework
        takes it on every press), as does the end of an edit; a read-only field counts as
        anything else. While no text field has focus, the editor's window lets keys typed
        over it go on to the host's window. A key that still reaches the
        top-level component while nothing has focus goes to the text field clicked last,
        unless something else was clicked since.
    */
    class UnfocusedKeyForwarder : public juce::KeyListener,
                                  public juce::MouseListener,
                                  private juce::FocusChangeListener,
                                  private juce::ComponentListener,
                                  private juce::Timer
    {
    public:
        explicit UnfocusedKeyForwarder (juce::Component& editorToWatch) : editor (editorToWatch) {}
        ~UnfocusedKeyForwarder() override;

        /** Registers on the top-level component and with the editor's mouse events. */
        void attachTo (juce::Component* newTopLevel);
        void detach();
        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        /** Lets the editor's window take keys only while one of its text fields has focus or
            one of its menus is open. */
        void updateWindowKeys();
        /** Watches a menu window of the editor, made but not shown yet: while it shows, the
            editor's window holds the keyboard focus, so that the menu gets its keys. */
        void watchMenu (juce::Component& menuWindow);

    private:
        /** Ends a drag left over from a window closed or hidden while a mouse button was held. */
        void releaseStaleDrag();
        void timerCallback() override;
        void globalFocusChanged (juce::Component* focused) override;
        /** Takes the focus from a field the user did not give it to. */
        void keepFocusWhereTheUserPutIt (juce::TextEditor& focused);
        /** Gives the text field being clicked back the focus that the host took during the click. */
        void keepClickedFieldFocused();
        /** Takes back the focus a host's late answer to a field's click took; true while still watching. */
        bool takeBackLateAnswer();
        void componentVisibilityChanged (juce::Component& menuWindow) override;
        void componentBeingDeleted (juce::Component& menuWindow) override;
        /** Takes the keyboard focus when the first menu shows and hands it back, also from
            menuWindows, when the last has gone. */
        void updateMenuKeys (const std::vector<void*>& menuWindows);
        void* windowHandle() const;

        juce::Component& editor;
        juce::WeakReference<juce::Component> topLevel;
        juce::WeakReference<juce::Component> lastClickedTextEditor;
        void* hostFocusWindow = nullptr;   // the window that held the keyboard focus before the pointer came in
        bool tabbedFromField = false;      // Tab was pressed in a field and may move the focus to another
        juce::uint32 fieldReleasedAt = 0;  // when the click on lastClickedTextEditor ended, while the host may still answer it
        std::vector<juce::Component::SafePointer<juce::Component>> menus;   // the editor's menu windows
        bool menuHasKeys = false;          // a menu shows, and the editor's window took the keyboard focus for it
    };

    static void clearWantsKeyboardFocus (juce::Component& parent);

    //============================================================================== list models
    class LibraryListModel : public juce::ListBoxModel
    {
    public:
        explicit LibraryListModel (BrindleAudioProcessorEditor& e) : editor (e) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        BrindleAudioProcessorEditor& editor;
    };

    class SearchListModel : public juce::ListBoxModel
    {
    public:
        explicit SearchListModel (BrindleAudioProcessorEditor& e) : editor (e) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        BrindleAudioProcessorEditor& editor;
    };

    class MainPresetListModel : public juce::ListBoxModel
    {
    public:
        explicit MainPresetListModel (BrindleAudioProcessorEditor& e) : editor (e) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        BrindleAudioProcessorEditor& editor;
    };

    using EditorLookAndFeel = ::EditorLookAndFeel;

    static constexpr int editorWidth = 940;
    static constexpr int editorHeight = 650;
    static constexpr int knobCount = 11;
    static constexpr int playRowCount = 7;

    /** The version the editor shows and compares with. */
    static const char* const currentVersion;
    static const char* const storageNoteText;

    //============================================================================== members
    // Public so that tests and the page files reach them by name; nothing outside the
    // editor's own files changes them.

    // processor ("processor" would shadow the base class's member of that name)
    BrindleAudioProcessor& brindleProcessor;

    // chooser: the open import or storage-folder chooser
    std::unique_ptr<juce::FileChooser> fileChooser;

    // page state
    int currentPage = 0;        // 0 Main, 1 Library Browser, 2 Settings
    int mainSubPage = 0;        // 0 Play, 1 Sound
    int libraryFilter = 0;      // 0 All, 1 Favourites
    int mainListMode = 0;       // 0 Bank, 1 Favourites
    bool dragOver = false;

    // refill guards: true while the code itself refills the named widget
    bool updatingCombos = false;
    bool updatingLibraryList = false;
    bool updatingSearchList = false;
    bool updatingLibraryCombo = false;
    bool updatingMainList = false;
    // the item each refill left selected in the library, bank and preset boxes: a change
    // callback that finds the same item there comes from no user choice
    int libraryComboRefilledItem = -1;
    int bankComboRefilledItem = -1;
    int presetComboRefilledItem = -1;

    // look and feel
    EditorLookAndFeel editorLookAndFeel;

    // labels: frame
    juce::Label wordmarkLabel;
    juce::Label statusLabel;
    juce::Label messageLabel;
    juce::Label currentPatchTitleLabel;
    juce::Label currentPatchLabel;
    // labels: Settings
    juce::Label storageTitleLabel;
    juce::Label appThemeTitleLabel;
    juce::Label versionTitleLabel;
    juce::Label versionLabel;
    juce::Label starterSoundsTitleLabel;
    juce::Label storageNoteLabel;
    // labels: Play view
    juce::Label libraryFileLabel;
    juce::Label bankLabel;
    juce::Label presetLabel;
    juce::Label mainListHeaderLabel;
    juce::Label findPresetLabel;
    std::array<juce::Label, playRowCount> performanceRowLabels;
    // labels: Library Browser
    juce::Label searchTitleLabel;
    juce::Label resultsSummaryLabel;
    juce::Label importedFilesLabel;
    juce::Label renameTitleLabel;
    juce::Label instrumentResultsLabel;
    // labels: update row
    juce::Label updateLabel;

    // buttons: frame
    juce::TextButton mainTabButton { "Main" };
    juce::TextButton soundTabButton { "Sound" };
    juce::TextButton libraryBrowserTabButton { "Library Browser" };
    juce::TextButton settingsTabButton { "Settings" };
    juce::TextButton unloadButton { "Unload" };
    // buttons: Sound view
    juce::TextButton saveButton { "Save" };
    juce::TextButton saveAsButton { "Save As..." };
    juce::TextButton resetButton { "Reset to defaults" };
    // buttons: import
    juce::TextButton importButton { "Import SF2/SFZ" };
    // buttons: Library Browser
    juce::TextButton renameButton { "Rename" };
    juce::TextButton removeSelectedButton { "Remove Selected" };
    juce::TextButton setDefaultButton { "Set as Default" };
    juce::TextButton allFilterButton { "All" };
    juce::TextButton favouritesFilterButton { "Favourites" };
    juce::TextButton addToFavouritesButton { "Add To Favourites" };
    // buttons: Play view
    juce::TextButton bankModeButton { "Bank" };
    juce::TextButton favouritesModeButton { "Favourites" };
    juce::TextButton addFavouriteButton { "Add Favourite" };
    // buttons: update row
    juce::TextButton getLatestVersionButton { "Get Latest Version" };
    juce::TextButton checkButton { "Check" };
    // buttons: Settings
    juce::TextButton chooseFolderButton { "Choose Folder" };
    juce::TextButton useDefaultStorageButton { "Use Default" };
    juce::TextButton restoreStarterSoundsButton { "Restore Starter Sounds" };

    // combo boxes
    juce::ComboBox libraryFileComboBox;
    juce::ComboBox bankComboBox;
    juce::ComboBox presetComboBox;
    juce::ComboBox glideModeComboBox;
    juce::ComboBox filterTypeComboBox;
    juce::ComboBox appThemeComboBox;

    // text fields
    juce::TextEditor bankSearchField;
    juce::TextEditor librarySearchField;
    juce::TextEditor renameField;
    juce::TextEditor storageFolderField;

    // list boxes (models are attached in the constructor body: they are declared later)
    juce::ListBox libraryList;
    juce::ListBox searchResultsList;
    juce::ListBox mainPresetList;

    // Play view sliders, rows 0-4 and 6 (row 5 is glideModeComboBox)
    juce::Slider masterVolumeSlider;
    juce::Slider polyphonySlider;
    juce::Slider transposeSlider;
    juce::Slider pitchBendRangeSlider;
    juce::Slider glissandoSlider;
    juce::Slider sweepOffsetSlider;

    // Sound view knobs and their captions
    std::array<juce::Label, knobCount> knobLabels;
    std::array<juce::Slider, knobCount> knobs;

    // parameter attachments (after every widget they attach to)
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    std::unique_ptr<SliderAttachment> masterVolumeAttachment;
    std::unique_ptr<SliderAttachment> polyphonyAttachment;
    std::unique_ptr<SliderAttachment> transposeAttachment;
    std::unique_ptr<SliderAttachment> pitchBendRangeAttachment;
    std::unique_ptr<SliderAttachment> glissandoAttachment;
    std::unique_ptr<SliderAttachment> sweepOffsetAttachment;
    std::unique_ptr<ComboBoxAttachment> glideModeAttachment;
    std::unique_ptr<ComboBoxAttachment> filterTypeAttachment;
    std::array<std::unique_ptr<SliderAttachment>, knobCount> knobAttachments;

    // graphs
    std::unique_ptr<FilterControl> filterControl;
    std::unique_ptr<EnvelopeControl> volumeEnvelopeControl;
    std::unique_ptr<EnvelopeControl> filterEnvelopeControl;

    // list models
    LibraryListModel libraryListModel { *this };
    SearchListModel searchListModel { *this };
    MainPresetListModel mainPresetListModel { *this };

    // snapshot copies
    std::vector<int> bankNumbers;
    std::vector<PresetInfo> bankPresets;
    std::vector<ImportedLibrary> libraries;
    std::vector<PresetRow> searchRows;
    std::vector<PresetRow> mainRows;
    int selectedLibraryIndex = -1;
    int playingLibraryIndex = -1;   // the library whose file the engine holds; -1 for none
    int selectedSearchRow = -1;
    int selectedMainRow = -1;
    bool hasInstrument = false;
    bool restoreInProgress = false;
    int importedLibraryCount = 0;
    int includedLibraryCount = 0;

    // import queue
    int importGeneration = 0;
    std::vector<PendingImport> pendingImports;
    juce::StringArray importFailures;

    // defaults and patch
    juce::String defaultLibraryIdentifier;
    int currentBank = 0;
    int currentProgram = 0;

    // the selected library the rename field was last filled from
    LibraryChoice renameFieldChoice;

    // update row
    bool updateAvailable = false;
    bool updateCheckFailed = false;   // the row shows that a check the user asked for failed
    juce::String downloadUrl;
    std::unique_ptr<UpdateCheck::Checker> updateChecker;

    // dialogs and message boxes the editor opened (closed by the destructor), and the
    // tooltip window: a plug-in has no application window that would show tooltips
    std::vector<juce::Component::SafePointer<juce::Component>> openDialogs;
    juce::Component::SafePointer<juce::Component> customPresetMenu;   // owned by the framework
    juce::TooltipWindow tooltipWindow { this };

    // keys (last member)
    UnfocusedKeyForwarder keyForwarder { *this };

private:
    void assignComponentIds();
    void setUpFrame();
    void addChildrenInOrder();
    void setUpKeyboard();
    void tearDownKeyboard();
    /** Releases every slider still being dragged, so its attachment ends the host's gesture. */
    void endOpenSliderDrags();
    void closeOpenDialogs();
    void paintEmptyListHints (juce::Graphics&);
    void paintDropOverlay (juce::Graphics&);
    juce::Rectangle<int> contentArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrindleAudioProcessorEditor)
};
