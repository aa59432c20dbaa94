/*
 * Tests the editor's import queue from start to finish: files dropped on the editor or chosen for
 * it are posted as one batch, the processor imports them in order, the last accepted one is
 * loaded, and failures are gathered into one alert box. Each test calls an editor entry point
 * (filesDropped, queueImports, onImportFilesChosen) and then runQueue, which delivers the posted
 * batch, waits for the processor's restore and delivers change messages so the editor's lists
 * catch up. Results are read back through the processor's snapshot and the editor's open dialogs.
 * A second drop before a batch runs replaces it, and a batch posted before the editor closes
 * imports nothing.
 */
#include "EditorTestFixture.h"
#include "LibraryTestFiles.h"
#include "PageTestSupport.h"

#include "plugin/LoadingTestSupport.h"

namespace
{
    class ImportQueue : public EditorTest
    {
    protected:
        // Each test writes its source files here; what the processor keeps is read back through
        // storedFilePath.
        juce::File sources = appData.root().getChildFile ("drops");

        /** The stored files' names, joined with ", ". */
        juce::String storedNames() const
        {
            // Names follow the snapshot's library list, which the tests expect to be in import
            // order.
            juce::StringArray names;
            for (const auto& library : processor->getEditorSnapshot().libraries)
                names.add (juce::File (library.storedFilePath).getFileName());
            return names.joinIntoString (", ");
        }

        /** The modal windows the editor opened and that are still open. */
        std::vector<juce::AlertWindow*> openBoxes() const
        {
            // Dialogs that are not AlertWindows, or that are no longer modal, are left out.
            std::vector<juce::AlertWindow*> boxes;
            for (const auto& dialog : editor->openDialogs)
                if (auto* box = dynamic_cast<juce::AlertWindow*> (dialog.getComponent()))
                    if (box->isCurrentlyModal (false))
                        boxes.push_back (box);
            return boxes;
        }

        /** The message of an alert box, read from its accessible label ("<title>. <message>"). */
        static juce::String messageOf (juce::AlertWindow& box)
        {
            // The first Label child is read; for the name "Couldn't import SoundFont" and the
            // label "Couldn't import SoundFont. broken.sf2: Bad." the result is "broken.sf2:
            // Bad.". If there is no label, or the label lacks that prefix, the result is empty.
            for (auto* child : box.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    return label->getText().fromFirstOccurrenceOf (box.getName() + ". ", false, false);
            return {};
        }

        /** Runs the posted import message and the loads it started. */
        void runQueue()
        {
            // The order matters: the batch must run before its loads can be waited for, and change
            // messages come last so the editor's rows show the finished loads. A failed ASSERT
            // here returns from runQueue only, not from the calling test.
            deliverPosted();
            ASSERT_TRUE (loadingtest::waitForRestore (*processor));
            deliverChanges();
        }
    };
}

TEST_F (ImportQueue, DroppedFilesAreImportedInOrderTheLastGoodOneLoadedAndFailuresReported)
{
    const auto piano = librarytestfiles::writeSf2 (sources.getChildFile ("Piano.sf2"), { { "Piano", 0, 0 } });
    const auto broken = librarytestfiles::writeBrokenSf2 (sources.getChildFile ("broken.sf2"));
    const auto lead = librarytestfiles::writeSfzWithSample (sources, "Lead");

    // What the processor says about the broken file when it imports it.
    juce::String brokenStatus;
    {
        // The broken file's status comes from a separate processor, so the expected message
        // follows whatever the processor reports rather than a fixed string.
        BrindleAudioProcessor other;
        EXPECT_FALSE (other.importSoundFont (broken, false));
        brokenStatus = other.getEditorSnapshot().statusMessage;
    }

    editor->filesDropped ({ piano.getFullPathName(), broken.getFullPathName(), lead.getFullPathName() }, 10, 10);
    // filesDropped only posts the batch; nothing is imported until runQueue delivers it.
    EXPECT_TRUE (processor->getEditorSnapshot().libraries.empty());   // not before the callback has returned
    runQueue();

    // The broken file is skipped, Lead is loaded as the last good file (libraries[1]), and once
    // the box is shown importFailures is empty again.
    EXPECT_EQ (storedNames(), "Piano.sf2, Lead.sfz");
    const auto snapshot = processor->getEditorSnapshot();
    EXPECT_TRUE (snapshot.hasInstrument);
    EXPECT_EQ (snapshot.currentSoundFontPath, snapshot.libraries[1].storedFilePath);
    EXPECT_EQ (editor->libraries.size(), 2u);

    const auto boxes = openBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0]->getName(), "Couldn't import SoundFont");
    EXPECT_EQ (messageOf (*boxes[0]), "broken.sf2: " + brokenStatus);
    EXPECT_TRUE (editor->importFailures.isEmpty());
}

TEST_F (ImportQueue, WhenTheBatchsLastFileFailsTheLastImportedOneIsLoadedNotJustSelected)
{
    const auto keys = librarytestfiles::writeSf2 (sources.getChildFile ("Keys.sf2"), { { "Piano", 0, 0 }, { "Strings", 0, 5 } });
    const auto pads = librarytestfiles::writeSf2 (sources.getChildFile ("Pads.sf2"), { { "Warm", 0, 0 }, { "Glass", 0, 7 } });
    const auto broken = librarytestfiles::writeBrokenSf2 (sources.getChildFile ("broken.sf2"));
    editor->filesDropped ({ keys.getFullPathName() }, 0, 0);
    runQueue();
    ASSERT_TRUE (processor->getEditorSnapshot().hasInstrument);

    // Keys plays while Pads is imported (and selected) and the file to load is broken.
    editor->filesDropped ({ pads.getFullPathName(), broken.getFullPathName() }, 0, 0);
    runQueue();

    // The batch's last accepted file is broken, so Pads, the last file imported, is both selected
    // (index 1) and loaded: its first preset "[0:0] Warm" is current and "Glass" is in the second
    // row.
    const auto snapshot = processor->getEditorSnapshot();
    ASSERT_EQ (storedNames(), "Keys.sf2, Pads.sf2");
    EXPECT_EQ (snapshot.selectedLibraryIndex, 1);
    EXPECT_EQ (snapshot.currentSoundFontPath, snapshot.libraries[1].storedFilePath);
    EXPECT_EQ (editor->statusLabel.getText(), "Loaded: Pads");
    EXPECT_EQ (editor->describeCurrentPatch(), "[0:0] Warm");
    ASSERT_EQ (editor->mainRows.size(), 2u);
    EXPECT_EQ (editor->mainRows[1].title, "Glass");

    const auto boxes = openBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (messageOf (*boxes[0]).startsWith ("broken.sf2: "));
}

TEST_F (ImportQueue, TwoFailuresAreCountedInTheTitleAndSeparatedByABlankLine)
{
    const auto a = librarytestfiles::writeBrokenSf2 (sources.getChildFile ("a.sf2"));
    const auto b = librarytestfiles::writeBrokenSf2 (sources.getChildFile ("b.SF2"));
    // queueImports bypasses the drop callback; the three message lines are two failure lines with
    // a blank line between them, and each line keeps its file's extension case ("b.SF2").
    editor->queueImports ({ a.getFullPathName(), b.getFullPathName() });
    runQueue();

    const auto boxes = openBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0]->getName(), "Couldn't import 2 SoundFonts");
    const auto lines = juce::StringArray::fromTokens (messageOf (*boxes[0]), "\n", "");
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[0].startsWith ("a.sf2: "));
    EXPECT_EQ (lines[1], "");
    EXPECT_TRUE (lines[2].startsWith ("b.SF2: "));
}

TEST_F (ImportQueue, ASecondDropBeforeTheFirstBatchRanReplacesIt)
{
    const auto first = librarytestfiles::writeSf2 (sources.getChildFile ("First.sf2"), { { "One", 0, 0 } });
    const auto second = librarytestfiles::writeSf2 (sources.getChildFile ("Second.sf2"), { { "Two", 0, 0 } });

    editor->filesDropped ({ first.getFullPathName() }, 0, 0);
    editor->filesDropped ({ second.getFullPathName() }, 0, 0);
    runQueue();
    // Both drops are posted before anything runs; the extra deliverPosted gives any message still
    // queued a chance to run, and still only Second.sf2 may be stored.
    deliverPosted();

    EXPECT_EQ (storedNames(), "Second.sf2");
    EXPECT_EQ (editor->importGeneration, 2);
}

TEST_F (ImportQueue, BatchPostedBeforeTheEditorClosedImportsNothing)
{
    const auto file = librarytestfiles::writeSf2 (sources.getChildFile ("Late.sf2"), { { "Late", 0, 0 } });
    editor->filesDropped ({ file.getFullPathName() }, 0, 0);
    closeEditor();
    // The processor outlives the editor, so the check shows that a batch delivered after closing
    // adds no library.
    deliverPosted();
    EXPECT_TRUE (processor->getEditorSnapshot().libraries.empty());
}

TEST_F (ImportQueue, FoldersOtherFilesAndRelativePathsAreSkipped)
{
    const auto folder = sources.getChildFile ("x.sf2");
    folder.createDirectory();
    const auto text = sources.getChildFile ("notes.txt");
    text.replaceWithText ("x");
    const auto good = librarytestfiles::writeSf2 (sources.getChildFile ("Good.SF2"), { { "Good", 0, 0 } });

    // A folder with the extension draws the overlay but is refused: nothing is posted.
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ folder.getFullPathName() }));
    editor->fileDragEnter ({ folder.getFullPathName() }, 0, 0);
    EXPECT_TRUE (editor->dragOver);
    // The drop clears dragOver even though nothing is accepted.
    editor->filesDropped ({ folder.getFullPathName() }, 0, 0);
    EXPECT_FALSE (editor->dragOver);
    EXPECT_TRUE (editor->pendingImports.empty());

    // A path that is not absolute is never looked up in the current folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The working folder is restored right after the drop, before the checks, so later tests are
    // not left inside sources.
    sources.setAsCurrentWorkingDirectory();
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ "Good.SF2" }));
    editor->filesDropped ({ "Good.SF2", "./Good.SF2" }, 0, 0);
    previous.setAsCurrentWorkingDirectory();
    EXPECT_TRUE (editor->pendingImports.empty());

    EXPECT_FALSE (editor->isInterestedInFileDrag ({ text.getFullPathName() }));
    editor->fileDragEnter ({ text.getFullPathName() }, 0, 0);
    EXPECT_FALSE (editor->dragOver);

    // Of a mix only the sound font is imported (and loaded, being the last accepted one).
    editor->fileDragEnter ({ text.getFullPathName(), good.getFullPathName() }, 0, 0);
    EXPECT_TRUE (editor->dragOver);
    // An exit with an empty list still clears the overlay.
    editor->fileDragExit ({});
    EXPECT_FALSE (editor->dragOver);
    // Only the good file is queued and, as the single accepted file, it is flagged to load after
    // import.
    editor->filesDropped ({ good.getFullPathName(), text.getFullPathName(), folder.getFullPathName() }, 0, 0);
    ASSERT_EQ (editor->pendingImports.size(), 1u);
    EXPECT_TRUE (editor->pendingImports[0].loadAfterImport);
    runQueue();
    EXPECT_EQ (storedNames(), "Good.SF2");
    EXPECT_TRUE (processor->getEditorSnapshot().hasInstrument);
    EXPECT_TRUE (openBoxes().empty());
}

TEST_F (ImportQueue, ChosenFilesAreQueuedAndACancelledChooserDoesNothing)
{
    const auto a = librarytestfiles::writeSf2 (sources.getChildFile ("A.sf2"), { { "A", 0, 0 } });
    const auto b = librarytestfiles::writeSfzWithSample (sources, "B");

    // A cancelled chooser passes an empty array: importGeneration reads 1 afterwards and nothing
    // is queued.
    editor->onImportFilesChosen ({});
    EXPECT_EQ (editor->importGeneration, 1);
    EXPECT_TRUE (editor->pendingImports.empty());

    editor->onImportFilesChosen ({ a, b });
    // Of the two chosen files only the last is flagged to load after import.
    ASSERT_EQ (editor->pendingImports.size(), 2u);
    EXPECT_FALSE (editor->pendingImports[0].loadAfterImport);
    EXPECT_TRUE (editor->pendingImports[1].loadAfterImport);
    runQueue();
    EXPECT_EQ (storedNames(), "A.sf2, B.sfz");
}

TEST_F (ImportQueue, FailureBoxIsClosedWithTheEditor)
{
    const auto broken = librarytestfiles::writeBrokenSf2 (sources.getChildFile ("broken.sf2"));
    editor->queueImports ({ broken.getFullPathName() });
    runQueue();
    ASSERT_EQ (openBoxes().size(), 1u);
    juce::Component::SafePointer<juce::Component> box (openBoxes()[0]);

    closeEditor();
    // The SafePointer is null once the box is deleted, which shows that closing the editor
    // destroyed it; the modal count is polled until it reaches zero.
    EXPECT_EQ (box.getComponent(), nullptr);
    eventually ([] { EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0); });
}

TEST_F (ImportQueue, DropOverlayIsPaintedOnEveryPageWithItsNoteOverTheList)
{
    const auto file = librarytestfiles::writeSf2 (sources.getChildFile ("Over.sf2"), { { "Over", 0, 0 } });
    const juce::StringArray dragged { file.getFullPathName() };
    // Rows in both lists, whose cards would hide an overlay drawn beneath them.
    ASSERT_TRUE (processor->importSoundFont (file, false));
    deliverChanges();
    ASSERT_FALSE (editor->searchRows.empty());

    for (const int theme : { 0, 1 })
    {
        SCOPED_TRACE (theme);
        setTheme (theme);
        // The accent is read after setTheme, so the expected colour follows each theme.
        const auto accent = BrindleAudioProcessorEditor::accentColour();
        const auto overlayEdge = [this]
        {
            editor->repaint();
            return snapshot().getPixelAt (18, 325);   // on the overlay's 2-pixel outline
        };

        editor->onLibraryBrowserTab();
        editor->repaint();
        // This snapshot, taken before the drag, is the baseline that the overlay's text is
        // compared against.
        const auto without = snapshot();
        editor->fileDragEnter (dragged, 200, 200);
        EXPECT_TRUE (pagetest::near (overlayEdge(), accent));

        // Its text lies over the middle of the results list, not hidden behind it.
        const auto list = editor->searchResultsList.getBounds();
        const int cx = list.getCentreX(), cy = list.getCentreY();
        const auto with = snapshot();
        bool text = false;
        // Scans a 12-pixel band through the list's centre, 20 pixels in from each side; any pixel
        // that differs from the baseline by more than 48 counts as text.
        for (int y = cy - 6; y < cy + 6; ++y)
            for (int x = list.getX() + 20; x < list.getRight() - 20; ++x)
                text = text || ! pagetest::near (with.getPixelAt (x, y), without.getPixelAt (x, y), 48);
        EXPECT_TRUE (text);
        // Over the rows the text has an opaque backing: above its letters, across its width.
        for (const int x : { cx - 150, cx, cx + 150 })
            EXPECT_TRUE (pagetest::near (with.getPixelAt (x, cy - 15), BrindleAudioProcessorEditor::darkCardColour())) << x;

        editor->fileDragExit (dragged);
        // After the exit the edge pixel must be clearly off the accent (tolerance 40), so a fading
        // or lingering outline fails.
        EXPECT_FALSE (pagetest::near (overlayEdge(), accent, 40));

        // A drop imports on every page, so every page shows the drag.
        editor->onMainTab();
        editor->fileDragEnter (dragged, 200, 200);
        EXPECT_TRUE (editor->dragOver);
        EXPECT_TRUE (pagetest::near (overlayEdge(), accent));
        editor->fileDragExit (dragged);
        EXPECT_FALSE (pagetest::near (overlayEdge(), accent, 40));
    }
}
