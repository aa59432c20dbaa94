// The editor's two file choosers as the user meets them on Linux: the system's file
// dialog, here a stand-in for zenity on PATH that writes down how it was asked (its
// folder, then its arguments) and answers as told, or cancels when told nothing.

#include "EditorTestFixture.h"
#include "LibraryTestFiles.h"

#include "plugin/LoadingTestSupport.h"

#if JUCE_LINUX
namespace
{
    class FileChooserDialog : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            const auto bin = appData.root().getChildFile ("bin");
            ASSERT_TRUE (bin.createDirectory());
            const auto dialog = bin.getChildFile ("zenity");
            const auto record = asked.getFullPathName();
            ASSERT_TRUE (dialog.replaceWithText ("#!/bin/sh\n"
                                                 "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record + ".part'\n"
                                                 "mv '" + record + ".part' '" + record + "'\n"
                                                 "[ -f '" + answer.getFullPathName() + "' ] || exit 1\n"
                                                 "cat '" + answer.getFullPathName() + "'\n",
                                                 false, false, "\n"));
            ASSERT_TRUE (dialog.setExecutePermission (true));
            appData.setEnvironment ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toStdString());
            // The framework looks for the system's dialog once per process, when the first
            // chooser is made: no test before these may make one that uses it.
            ASSERT_TRUE (juce::FileChooser::isPlatformDialogAvailable());
            ASSERT_TRUE (appData.home().createDirectory());
        }

        void TearDown() override
        {
            workingFolder.setAsCurrentWorkingDirectory();   // the dialog starts in its folder
            EditorTest::TearDown();
        }

        /** Clicks the button, waits until the dialog was asked and its answer handled (until
            handled() holds), and returns the dialog's folder and arguments, one per line. */
        juce::StringArray openDialog (const juce::String& buttonId, const std::function<bool()>& handled)
        {
            asked.deleteFile();
            press (buttonId);
            EXPECT_TRUE (pumpUntil ([&] { return asked.existsAsFile() && handled(); }));
            return juce::StringArray::fromLines (asked.loadFileAsString().trimEnd());
        }

        /** Whether the stand-in dialog's process is still there: running, or ended and not
            yet reaped by the chooser, which reaps it in the call that hands over the answer. */
        static bool dialogProcessRemains()
        {
            const auto self = juce::File ("/proc/self").getLinkedTarget().getFileName();
            for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
            {
                const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
                const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), false);
                if (stat.contains ("(zenity)") && fields.size() > 1 && fields[1] == self)
                    return true;
            }
            return false;
        }

        static void expectArguments (const juce::StringArray& arguments, std::initializer_list<const char*> present,
                                     std::initializer_list<const char*> absent)
        {
            for (const char* expected : present)
                EXPECT_TRUE (arguments.contains (expected)) << expected << "\n" << arguments.joinIntoString ("\n");
            for (const char* unexpected : absent)
                for (const auto& argument : arguments)
                    EXPECT_FALSE (argument.startsWith (unexpected)) << argument;
        }

        juce::File asked = appData.root().getChildFile ("asked.txt");
        juce::File answer = appData.root().getChildFile ("answer.txt");
        juce::File workingFolder = juce::File::getCurrentWorkingDirectory();
    };
}

// Import: files of the two sound font kinds, several at once, from the profile folder. A
// cancelled dialog imports nothing; the chosen files are imported in order.
TEST_F (FileChooserDialog, ImportAsksForSoundFontsAndImportsWhatWasChosen)
{
    const auto sources = appData.root().getChildFile ("drops");
    const auto a = librarytestfiles::writeSf2 (sources.getChildFile ("A.sf2"), { { "A", 0, 0 } });
    const auto b = librarytestfiles::writeSfzWithSample (sources, "B");

    const auto arguments = openDialog ("importButton", [this] { return editor->importGeneration == 1; });
    ASSERT_FALSE (arguments.isEmpty());
    EXPECT_EQ (arguments[0], appData.home().getFullPathName()) << "starts in the user's profile folder";
    expectArguments (arguments, { "--file-selection", "--title=Import SF2 or SFZ files", "--multiple",
                                  "--file-filter=*.sf2 *.sfz *.SF2 *.SFZ" },
                     { "--directory", "--save" });
    EXPECT_TRUE (editor->pendingImports.empty()) << "cancelled";
    deliverPosted();
    EXPECT_TRUE (processor->getEditorSnapshot().libraries.empty());

    ASSERT_TRUE (answer.replaceWithText (a.getFullPathName() + ":" + b.getFullPathName()));
    openDialog ("importButton", [this] { return editor->importGeneration == 2; });
    deliverPosted();   // the queued imports, which start the load
    ASSERT_TRUE (loadingtest::waitForRestore (*processor));
    deliverChanges();
    juce::StringArray stored;
    for (const auto& library : processor->getEditorSnapshot().libraries)
        stored.add (juce::File (library.storedFilePath).getFileName());
    EXPECT_EQ (stored.joinIntoString (", "), "A.sf2, B.sfz");
    EXPECT_TRUE (processor->getEditorSnapshot().hasInstrument) << "the last chosen file is loaded";
}

// Storage folder: one folder, starting in the current storage folder. Cancelled, the
// storage stays; a chosen folder becomes the storage for later imports.
TEST_F (FileChooserDialog, StorageFolderAsksForOneFolderAndUsesTheChosenOne)
{
    editor->onSettingsTab();
    const auto before = processor->getImportStorageFolder();
    ASSERT_TRUE (before.createDirectory());
    const auto messageIs = [this] (const juce::String& text) { return processor->getEditorSnapshot().statusMessage == text; };

    processor->setStatusMessage ("waiting");
    // The dialog's end is noticed by a timer, which then hands over the (empty) answer.
    auto arguments = openDialog ("chooseFolderButton", [] { return ! dialogProcessRemains(); });
    deliverChanges();
    ASSERT_FALSE (arguments.isEmpty());
    EXPECT_EQ (arguments[0], before.getFullPathName()) << "starts in the current storage folder";
    expectArguments (arguments, { "--file-selection", "--title=Choose saved-bank storage folder", "--directory" },
                     { "--multiple", "--file-filter", "--save" });
    EXPECT_EQ (processor->getImportStorageFolder(), before) << "cancelled";
    EXPECT_TRUE (messageIs ("waiting"));

    const auto chosen = appData.root().getChildFile ("Banks");
    ASSERT_TRUE (chosen.createDirectory());
    ASSERT_TRUE (answer.replaceWithText (chosen.getFullPathName()));
    openDialog ("chooseFolderButton", [&] { return messageIs ("Saved-bank storage folder updated for future imports."); });
    EXPECT_EQ (processor->getImportStorageFolder(), chosen);
}
#endif
