#include "common/PlatformFiles.h"
#include "common/SettingsXml.h"
#include "support/TempAppData.h"

#include <atomic>
#include <thread>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

class SettingsXmlTest : public TempAppDataTest
{
protected:
    void SetUp() override { ASSERT_TRUE (appData.makerFolder().createDirectory().wasOk()); }
};

namespace
{
    std::string nested (int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a x=\"1\">";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    }

    const char* const goodState =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<BrindleState editorTheme=\"1\">\r\n"
        "  <ImportedLibraries><ImportedLibrary identifier=\"0123\" displayName=\"Piano\"/></ImportedLibraries>\r\n"
        "  <FavoriteInstruments/>\r\n"
        "</BrindleState>\r\n";
}

TEST (XmlNesting, CountsOnlyRealElementNesting)
{
    struct Case { std::string text; int maxDepth; bool within; };
    const Case cases[] = {
        { nested (4), 4, true },
        { nested (5), 4, false },
        { "<a/><a/><a/><a/><a/><a/>", 1, true },                          // siblings, self-closed
        { "<a><b  /><c x='/>'/><d y=\"<e><f><g>\"/></a>", 2, true },       // markup inside values
        { "<a><!-- <b><c><d> --><![CDATA[<b><c><d>]]><?pi <b><c>?></a>", 1, true },
        { "<a x=\"unterminated><b><c>", 1, true },                        // the reader reads that value too
        { "<a><b <c <d", 3, false },                                      // broken tags still count
        { "<!DOCTYPE a [<!ENTITY e \"<b><b><b>\">]><a>&e;</a>", 32, false },
        { nested (100000), maxSettingsXmlDepth, false },
        { "", 0, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (xmlNestingWithin (c.text.data(), c.text.size(), c.maxDepth), c.within) << c.text.substr (0, 80);
}

TEST_F (SettingsXmlTest, ReadsAGoodFileAndLeavesItInPlace)
{
    const auto file = appData.makerFolder().getChildFile ("library_state.xml");
    ASSERT_TRUE (file.replaceWithText (goodState));

    const auto read = readSettingsXml (file, "BrindleState");
    ASSERT_NE (read.xml, nullptr);
    EXPECT_FALSE (read.damaged);
    EXPECT_EQ (read.xml->getIntAttribute ("editorTheme"), 1);
    EXPECT_TRUE (file.existsAsFile());

    const auto missing = readSettingsXml (appData.makerFolder().getChildFile ("sound_presets.xml"), "SoundPresets");
    EXPECT_EQ (missing.xml, nullptr);
    EXPECT_FALSE (missing.damaged);
}

// Each damaged form is kept aside, byte for byte, under a name that says so; nothing is left
// at the file's own name for a save to take for the user's data.
TEST_F (SettingsXmlTest, DamagedFilesAreKeptAsideUnchanged)
{
    const std::string good (goodState);
    auto flipped = good;
    flipped[good.find ("</ImportedLibraries>") + 3] ^= 0x20;

    const std::pair<const char*, std::string> cases[] = {
        { "truncated", good.substr (0, good.size() / 2) },
        { "garbage", "\x01\x02 not xml at all \xff\xfe" },
        { "one flipped byte", flipped },
        { "empty", "" },
        { "another root", "<SoundPresets/>" },
        { "nested too deep", "<BrindleState>" + nested (100000) + "</BrindleState>" },
    };

    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        const auto file = appData.makerFolder().getChildFile ("library_state.xml");
        ASSERT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
        ASSERT_TRUE (file.existsAsFile());

        const auto read = readSettingsXml (file, "BrindleState");
        EXPECT_TRUE (read.damaged);
        EXPECT_EQ (read.xml, nullptr);
        EXPECT_FALSE (file.exists());
        ASSERT_TRUE (read.keptAs.existsAsFile());
        EXPECT_TRUE (read.keptAs.getFileName().startsWith ("library_state (damaged "));
        EXPECT_TRUE (read.keptAs.getFileName().endsWith (").xml"));
        EXPECT_EQ (read.keptAs.getParentDirectory(), file.getParentDirectory());

        juce::MemoryBlock kept;
        ASSERT_TRUE (read.keptAs.loadFileAsData (kept));
        EXPECT_EQ (kept.toString().toStdString(), bytes);

        const auto message = damagedSettingsMessage (file, read.keptAs);
        EXPECT_TRUE (message.contains ("library_state.xml"));
        EXPECT_TRUE (message.contains (read.keptAs.getFileName()));
    }

    // Two in one second never share a name, so no kept file is ever replaced.
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFiles, "library_state (damaged *"), 6);
}

namespace
{
    juce::Array<juce::File> damagedCopies (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, "library_state (damaged *");
    }
}

// A damaged file put back at every start (a sync client, a disk fault) is kept once.
TEST_F (SettingsXmlTest, TheSameDamagedBytesAreKeptOnce)
{
    const auto file = appData.makerFolder().getChildFile ("library_state.xml");
    juce::File firstCopy;

    for (int start = 0; start < 30; ++start)
    {
        ASSERT_TRUE (file.replaceWithText ("<BrindleState><ImportedLibraries>cut off"));
        const auto read = readSettingsXml (file, "BrindleState");
        ASSERT_TRUE (read.damaged);
        EXPECT_FALSE (file.exists());
        if (start == 0)
            firstCopy = read.keptAs;
        EXPECT_EQ (read.keptAs, firstCopy);
    }

    EXPECT_EQ (damagedCopies (appData.makerFolder()).size(), 1);
    EXPECT_EQ (firstCopy.loadFileAsString(), "<BrindleState><ImportedLibraries>cut off");
}

// Different damage each time: only the newest few copies stay.
TEST_F (SettingsXmlTest, DamagedCopiesAreBoundedAndTheNewestStay)
{
    const auto file = appData.makerFolder().getChildFile ("library_state.xml");
    const int starts = maxDamagedSettingsCopies + 12;
    juce::StringArray kept;

    for (int start = 0; start < starts; ++start)
    {
        ASSERT_TRUE (file.replaceWithText ("damaged " + juce::String (start)));
        ASSERT_TRUE (readSettingsXml (file, "BrindleState").damaged);
    }

    for (const auto& copy : damagedCopies (appData.makerFolder()))
        kept.add (copy.loadFileAsString());
    kept.sort (true);

    juce::StringArray newest;
    for (int start = starts - maxDamagedSettingsCopies; start < starts; ++start)
        newest.add ("damaged " + juce::String (start));
    newest.sort (true);
    EXPECT_EQ (kept.joinIntoString (","), newest.joinIntoString (","));
}

#if ! JUCE_WINDOWS
// A settings file replaced by a link to an endless device or by a pipe is never read: it
// would grow without end (its size reads as 0) or block start-up for ever. Each read runs in
// a child process with an alarm far above any normal read, so a fault fails the test
// instead of hanging it.
TEST_F (SettingsXmlTest, SpecialFilesInPlaceOfASettingsFileAreNotRead)
{
    enum class Kind { linkToZero, pipe };
    enum class Reader { xml, text };
    const std::pair<Kind, Reader> cases[] = { { Kind::linkToZero, Reader::xml }, { Kind::linkToZero, Reader::text },
                                              { Kind::pipe, Reader::xml }, { Kind::pipe, Reader::text } };

    for (const auto& [kind, reader] : cases)
    {
        SCOPED_TRACE (std::to_string (static_cast<int> (kind)) + " " + std::to_string (static_cast<int> (reader)));
        const auto file = appData.makerFolder().getChildFile ("library_state.xml");
        file.deleteFile();
        for (const auto& copy : damagedCopies (appData.makerFolder()))
            copy.deleteFile();

        if (kind == Kind::linkToZero)
            ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, true));
        else
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);

        const auto child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            ::alarm (120);
            bool ok = false;
            if (reader == Reader::xml)
            {
                const auto read = readSettingsXml (file, "BrindleState");
                ok = read.damaged && read.xml == nullptr && read.keptAs != juce::File() && ! file.exists();
            }
            else
            {
                ok = readSettingsText (file).isEmpty();
            }
            ::_exit (ok ? 0 : 1);
        }

        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status)) << "the read was stopped by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        EXPECT_EQ (WIFEXITED (status) ? WEXITSTATUS (status) : -1, 0);
    }
}
#endif

#if ! JUCE_WINDOWS
// Special files that neither the size limit nor the read without waiting stop: an empty
// device and a pipe whose writer keeps writing a settings file's text. Only the check that
// the opened file is a regular one refuses them.
TEST_F (SettingsXmlTest, OnlyRegularFilesAreRead)
{
    const auto file = appData.makerFolder().getChildFile ("library_state.xml");

    {
        SCOPED_TRACE ("link to /dev/null");
        ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (file, true));
        juce::MemoryBlock data;
        EXPECT_EQ (platform::readRegularFile (file, maxSettingsFileBytes, data), platform::FileRead::notRegular);
        EXPECT_FALSE (readSettingsBytes (file).has_value());
        EXPECT_FALSE (platform::fileIdentity (file).has_value());
        ASSERT_TRUE (file.deleteFile());
    }

    {
        SCOPED_TRACE ("pipe with a writer");
        ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);

        // Opened for reading and writing, so this end never waits for a reader; it keeps the
        // pipe full of good text until the read is over.
        const auto writer = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (writer, 0);
        std::atomic<bool> stop { false };
        std::thread writing ([&]
        {
            const std::string text (goodState);
            while (! stop)
                if (::write (writer, text.data(), text.size()) < 0)
                    std::this_thread::yield();
        });

        juce::MemoryBlock data;
        const auto read = platform::readRegularFile (file, 1024 * 1024, data);
        stop = true;
        writing.join();
        ::close (writer);

        EXPECT_EQ (read, platform::FileRead::notRegular);
        EXPECT_EQ (data.getSize(), 0u);
    }
}
#endif

// A valid file above the limit is not read, and the status says that it is too large rather
// than damaged; it is set aside as a damaged one is, so no save overwrites it.
TEST_F (SettingsXmlTest, AFileAboveTheLimitIsReportedAsTooLarge)
{
    const auto file = appData.makerFolder().getChildFile ("library_state.xml");
    const juce::String text (goodState);
    ASSERT_TRUE (file.replaceWithText (text));
    const auto size = file.getSize();

    const auto within = readSettingsXml (file, "BrindleState", true, size);
    EXPECT_NE (within.xml, nullptr);
    EXPECT_FALSE (within.damaged);

    const auto read = readSettingsXml (file, "BrindleState", true, size - 1);
    EXPECT_EQ (read.xml, nullptr);
    EXPECT_TRUE (read.damaged);
    EXPECT_TRUE (read.tooLarge);
    ASSERT_NE (read.keptAs, juce::File());
    EXPECT_EQ (read.keptAs.loadFileAsString(), text);
    // Named for what happened: nothing in it is damaged.
    EXPECT_TRUE (read.keptAs.getFileName().startsWith ("library_state (too large ")) << read.keptAs.getFileName();

    const auto message = unreadSettingsMessage (file, read);
    EXPECT_EQ (message, tooLargeSettingsMessage (file, read.keptAs, size - 1));
    EXPECT_TRUE (message.startsWith ("library_state.xml is larger than " + juce::String (size - 1) + " bytes, too large to be read;"))
        << message;
    EXPECT_TRUE (message.contains (read.keptAs.getFileName())) << message;
    EXPECT_FALSE (message.contains ("could not be read")) << message;

    EXPECT_EQ (tooLargeSettingsMessage (file, {}, 64 * 1024 * 1024),
               "library_state.xml is larger than 64 MB, too large to be read, and could not be set aside; "
               "it is left as it is and changes are not saved to it.");

    // A damaged file is still called damaged.
    ASSERT_TRUE (file.replaceWithText ("<BrindleState>"));
    const auto damaged = readSettingsXml (file, "BrindleState");
    EXPECT_TRUE (damaged.damaged);
    EXPECT_FALSE (damaged.tooLarge);
    EXPECT_TRUE (damaged.keptAs.getFileName().startsWith ("library_state (damaged ")) << damaged.keptAs.getFileName();
    EXPECT_EQ (unreadSettingsMessage (file, damaged), damagedSettingsMessage (file, damaged.keptAs));
}
