/*
 * Tests debugLog and ScopedTimer under a temporary app-data root whose maker folder holds
 * debug.log. Each line must read "date time [thread id] message" and end in a bare LF, and lines
 * from concurrent writers must stay whole and in order. A deleted log must start again, and an
 * unwritable one must drop the line. Off Windows, a link in the log's place must not be followed,
 * and on Linux a new log's mode must follow the umask.
 */
#include "common/DebugLog.h"
#include "common/Platform.h"
#include "support/TempAppData.h"

#include <regex>
#include <thread>
#include <vector>

#if defined(__linux__)
 #include <sys/stat.h>
#endif

namespace
{
    class DebugLogTest : public TempAppDataTest
    {
    protected:
        juce::File logFile() const { return appData.makerFolder().getChildFile ("debug.log"); }

        juce::StringArray lines() const
        {
            juce::StringArray result;
            // Splitting on '\n' leaves a final empty token after the last newline, which is
            // removed so that the count equals the lines written.
            result.addTokens (logFile().loadFileAsString(), "\n", "");
            if (result.size() > 0 && result[result.size() - 1].isEmpty())
                result.remove (result.size() - 1);
            return result;
        }
    };

    // Group 1 captures the thread id and group 2 the message, which may be empty.
    const std::regex linePattern (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[thread (\d+)\] (.*)$)");
}

TEST_F (DebugLogTest, FirstLineCreatesTheFolderAndHasTheFormat)
{
    // The folder must be absent so that the first write has to create it.
    ASSERT_FALSE (appData.makerFolder().exists());

    debugLog ("Constructing plugin processor");
    // An empty message still writes a line, and it ends in "] " because the separating space is
    // kept.
    debugLog ({});

    const auto text = logFile().loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\r'));

    const auto all = lines();
    ASSERT_EQ (all.size(), 2);

    std::smatch match;
    const auto first = all[0].toStdString();
    ASSERT_TRUE (std::regex_match (first, match, linePattern)) << first;
    EXPECT_EQ (match[1].str(), std::to_string (platform::currentThreadId()));
    EXPECT_EQ (match[2].str(), "Constructing plugin processor");

    const auto empty = all[1].toStdString();
    ASSERT_TRUE (std::regex_match (empty, match, linePattern)) << empty;
    EXPECT_TRUE (match[2].str().empty());
    EXPECT_TRUE (all[1].endsWith ("] "));
}

TEST_F (DebugLogTest, ConcurrentWritersProduceWholeLines)
{
    // That makes 1600 lines in all, and any torn or merged line would fail either the count or the
    // pattern.
    constexpr int threadCount = 8, linesPerThread = 200;
    std::vector<std::thread> threads;
    std::vector<std::uint64_t> ids (threadCount);

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([t, &ids]
        {
            // Each thread records its own id so that every line can be checked against the writer
            // that produced it.
            ids[(size_t) t] = platform::currentThreadId();
            for (int i = 0; i < linesPerThread; ++i)
                debugLog ("writer " + juce::String (t) + " line " + juce::String (i));
        });

    for (auto& thread : threads)
        thread.join();

    const auto all = lines();
    ASSERT_EQ (all.size(), threadCount * linesPerThread);

    std::vector<int> nextLine (threadCount, 0);
    for (const auto& line : all)
    {
        std::smatch match;
        const auto text = line.toStdString();
        ASSERT_TRUE (std::regex_match (text, match, linePattern)) << text;
        const std::regex messagePattern (R"(writer (\d+) line (\d+))");
        std::smatch parts;
        const auto message = match[2].str();
        ASSERT_TRUE (std::regex_match (message, parts, messagePattern)) << message;
        const auto writer = std::stoi (parts[1].str());
        EXPECT_EQ (std::stoi (parts[2].str()), nextLine[(size_t) writer]++);
        EXPECT_EQ (match[1].str(), std::to_string (ids[(size_t) writer]));
    }
}

TEST_F (DebugLogTest, TimerWritesBeginAndEndWithOneDecimal)
{
    {
        // The BEGIN line is written at construction and the END line when the inner scope closes.
        ScopedTimer timer ("loadSoundFont /x/y.sf2");
        juce::Thread::sleep (5);
    }

    const auto all = lines();
    ASSERT_EQ (all.size(), 2);
    EXPECT_TRUE (all[0].endsWith ("] BEGIN loadSoundFont /x/y.sf2"));

    // The duration is matched with exactly one decimal, and the check that follows uses 4.0 ms, a
    // bound below the 5 ms slept.
    const std::regex endPattern (R"(.*\] END loadSoundFont /x/y\.sf2 \((\d+\.\d) ms\)$)");
    std::smatch match;
    const auto end = all[1].toStdString();
    ASSERT_TRUE (std::regex_match (end, match, endPattern)) << end;
    EXPECT_GE (std::stod (match[1].str()), 4.0);
}

TEST_F (DebugLogTest, DeletedLogStartsAgain)
{
    debugLog ("one");
    // The next write must create a new file holding only "two".
    ASSERT_TRUE (logFile().deleteFile());

    debugLog ("two");

    const auto all = lines();
    ASSERT_EQ (all.size(), 1);
    EXPECT_TRUE (all[0].endsWith ("] two"));
}

TEST_F (DebugLogTest, UnwritableLogDropsTheLine)
{
    // A regular file where the maker's folder should be: the folder cannot be made.
    ASSERT_TRUE (appData.makerFolder().replaceWithText ("in the way"));
    debugLog ("dropped");
    // The line is dropped without replacing the file that is in the way.
    EXPECT_EQ (appData.makerFolder().loadFileAsString(), "in the way");

    // No roaming folder at all: nothing is written anywhere, in particular not at the root.
    appData.forgetRoamingFolder();
    debugLog ("dropped too");
    // An empty base joined to the maker's name would give /Oskelund at the root, so that path must
    // stay absent.
    EXPECT_FALSE (juce::File ("/Oskelund").exists());
}

#if ! JUCE_WINDOWS
// A link planted as debug.log gets nothing: the file it points at stays as it was.
TEST_F (DebugLogTest, LinkInPlaceOfTheLogIsNotFollowed)
{
    const auto target = appData.root().getChildFile ("elsewhere.txt");
    ASSERT_TRUE (target.replaceWithText ("untouched"));
    ASSERT_TRUE (appData.makerFolder().createDirectory());
    // This makes debug.log a symbolic link pointing at target.
    ASSERT_TRUE (target.createSymbolicLink (logFile(), true));

    debugLog ("must not land in the link's target");
    EXPECT_EQ (target.loadFileAsString(), "untouched");
    // The link must still be in place and must not have been replaced by a regular file.
    EXPECT_TRUE (logFile().isSymbolicLink());
}
#endif

#if defined(__linux__)
// The log is made as every settings file is, 0666 less the umask: in a group-shared
// settings folder (umask 002) the other users' hosts can append to it too.
TEST_F (DebugLogTest, NewLogFollowsTheUmask)
{
    struct Case { mode_t umask; int expected; };
    // The expected mode is 0666 less the umask, so 002 gives 0664, 022 gives 0644 and 077 gives
    // 0600.
    for (const auto& c : { Case { 002, 0664 }, Case { 022, 0644 }, Case { 077, 0600 } })
    {
        // The mode is set only when the file is created, so each case starts with no log.
        logFile().deleteFile();
        // The umask is restored right after the write so that it does not carry into the other
        // cases or tests.
        const auto previous = ::umask (c.umask);
        debugLog ("line");
        ::umask (previous);

        struct stat info {};
        ASSERT_EQ (::stat (logFile().getFullPathName().toRawUTF8(), &info), 0);
        // Masking with 0777 drops the file-type bits from st_mode.
        EXPECT_EQ (static_cast<int> (info.st_mode & 0777), c.expected) << "umask " << std::oct << c.umask;
    }
}
#endif
