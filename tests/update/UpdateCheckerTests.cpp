/*
 * Tests UpdateCheck::Checker. start(force, currentVersion, callback) runs a worker from an
 * injected launcher, which reads the version document named by OSKELUND_VERSION_URL (a local file
 * path or a LocalHttpServer URL), writes the cache and posts a Cache to the callback.
 * CountingLauncher counts workers that have fully returned and can make launches throw. Answers
 * records what the callback received and on which thread. dispatchUntil pumps the message loop so
 * that posted answers arrive. Gated server responses keep a request in flight, so tests can probe
 * start, cancel and destruction while a worker is still busy.
 */
#include "update/UpdateCheck.h"

#include "LocalHttpServer.h"
#include "UpdateTestSupport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <stdexcept>
#include <system_error>

using namespace UpdateCheck;

namespace
{
    // Bounds every wait so that a hung worker fails the test instead of blocking the whole run.
    constexpr int waitLimitMs = 20000;

    /** Delivers messages until done() holds (or a generous limit passes, which fails). */
    template <typename Predicate>
    bool dispatchUntil (Predicate done)
    {
        // The deadline is taken once; the loop re-reads the counter on each pass and gives up once
        // the counter passes it.
        const auto giveUp = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (waitLimitMs);
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > giveUp)
                return false;
            // Runs the message loop for up to 5 ms between checks of done(), so that answers
            // posted from workers are delivered on this thread; without it the callback would
            // never run.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }

    /** Starts worker threads normally and counts the ones that have ended completely. */
    struct CountingLauncher
    {
        // Shared pointers keep the counters alive inside the thread lambdas even if this struct is
        // destroyed before the worker ends.
        std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>> (0);
        // While this is positive, each launch throws a system_error instead of starting a thread,
        // as when the system cannot create one.
        std::shared_ptr<std::atomic<int>> failuresLeft = std::make_shared<std::atomic<int>> (0);

        Checker::ThreadLauncher launcher() const
        {
            return [ended = ended, failuresLeft = failuresLeft] (std::function<void()> body)
            {
                if (failuresLeft->load() > 0)
                {
                    failuresLeft->fetch_sub (1);
                    throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
                }

                // ended is incremented only after body returns, so a count of n means n workers
                // have finished all their work, including any cache write.
                return std::thread ([body = std::move (body), ended]
                {
                    body();
                    ended->fetch_add (1);
                });
            };
        }
    };

    /** Collects the answers a checker delivers, on the message thread. */
    struct Answers
    {
        // Shared so that copies of the callback held by the checker fill the same vector the test
        // reads.
        std::shared_ptr<std::vector<Cache>> received = std::make_shared<std::vector<Cache>>();
        // Set if any answer arrives off the message thread; the tests expect it to stay false.
        std::shared_ptr<std::atomic<bool>> offMessageThread = std::make_shared<std::atomic<bool>> (false);

        Checker::ResultCallback callback() const
        {
            return [received = received, offMessageThread = offMessageThread] (Cache cache)
            {
                if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                    offMessageThread->store (true);
                received->push_back (std::move (cache));
            };
        }

        size_t count() const { return received->size(); }
        const Cache& last() const { return received->back(); }
    };

    class UpdateChecker : public UpdateTest
    {
    protected:
        // Each test starts with a local version document offering 0.6.0, so a check from 0.5.1
        // finds an update without any network.
        void SetUp() override
        {
            UpdateTest::SetUp();
            document = writeFile ("version.json",
                                  "{\"version\":\"0.6.0\",\"notes\":\"New sounds\",\"downloadUrl\":\"https://example.org/dl\"}");
            setVersionUrl (document.getFullPathName().toStdString());
        }

        void saveCacheCheckedAt (juce::int64 when)
        {
            Cache cache;
            cache.lastCheckedAtMs = when;
            saveCache (cache);
        }

        /** Runs one accepted check to its end and returns whether an answer came. */
        bool runToEnd (Checker&, const CountingLauncher& launcher, int endedBefore, const Answers& answers, size_t answersBefore)
        {
            return dispatchUntil ([&] { return launcher.ended->load() > endedBefore && answers.count() > answersBefore; });
        }

        juce::File document;
    };
}

// A forced start from 0.5.1 must deliver a single answer on the message thread. The answer carries
// the document's fields, a timestamp between the readings taken around the check, and no failure
// flag. The cache must hold the same data.
TEST_F (UpdateChecker, DeliversTheAnswerOnTheMessageThreadAndSavesIt)
{
    CountingLauncher launcher;
    Checker checker (launcher.launcher());
    Answers answers;

    const auto before = currentTimeMs();
    ASSERT_TRUE (checker.start (true, "0.5.1", answers.callback()));
    ASSERT_TRUE (runToEnd (checker, launcher, 0, answers, 0));
    const auto after = currentTimeMs();

    ASSERT_EQ (answers.count(), 1u);
    EXPECT_FALSE (answers.offMessageThread->load());
    const auto& answer = answers.last();
    EXPECT_TRUE (answer.updateAvailable);
    EXPECT_EQ (answer.remoteVersion, "0.6.0");
    EXPECT_EQ (answer.notes, "New sounds");
    EXPECT_EQ (answer.downloadUrl, "https://example.org/dl");
    EXPECT_GE (answer.lastCheckedAtMs, before);
    EXPECT_LE (answer.lastCheckedAtMs, after);
    EXPECT_FALSE (answer.lastCheckFailed);
    EXPECT_FALSE (checker.isRunning());

    const auto saved = loadCache();
    EXPECT_EQ (saved.lastCheckedAtMs, answer.lastCheckedAtMs);
    EXPECT_TRUE (saved.updateAvailable);
    EXPECT_EQ (saved.remoteVersion, "0.6.0");

    // The same version is no update.
    ASSERT_TRUE (checker.start (true, "0.6.0", answers.callback()));
    // The baselines 1 and 1 wait for the second worker and the second answer.
    ASSERT_TRUE (runToEnd (checker, launcher, 1, answers, 1));
    EXPECT_FALSE (answers.last().updateAvailable);
}

// With force false, start consults the cached lastCheckedAtMs and the interval variable. Under the
// default interval a minute-old check refuses and a two-day-old one accepts, a time in the future
// accepts, and an interval of 0 accepts a check only 1 ms old.
TEST_F (UpdateChecker, UnforcedStartFollowsTheFreshnessRule)
{
    constexpr juce::int64 hour = 3600000;

    struct Case { const char* what; std::optional<std::string> interval; juce::int64 ageMs; bool neverChecked; bool accepted; };
    const Case cases[] = {
        { "never checked", std::nullopt, 0, true, true },
        { "checked a minute ago", std::nullopt, 60000, false, false },
        { "checked two days ago", std::nullopt, 48 * hour, false, true },
        { "last check in the future", std::nullopt, -hour, false, true },
        { "interval of one hour, checked two hours ago", std::string ("3600000"), 2 * hour, false, true },
        { "interval of one hour, checked a minute ago", std::string ("3600000"), 60000, false, false },
        { "interval of zero", std::string ("0"), 1, false, true },
    };

    for (const auto& c : cases)
    {
        setInterval (c.interval);
        // 0 stands for never checked; otherwise the cached time is set ageMs before now, so a
        // negative age puts it in the future.
        saveCacheCheckedAt (c.neverChecked ? 0 : currentTimeMs() - c.ageMs);

        CountingLauncher launcher;
        Checker checker (launcher.launcher());
        Answers answers;

        // An accepted unforced start must run to an answer; a refused one must not leave a worker
        // running.
        EXPECT_EQ (checker.start (false, "0.5.1", answers.callback()), c.accepted) << c.what;
        if (c.accepted)
            EXPECT_TRUE (runToEnd (checker, launcher, 0, answers, 0)) << c.what;
        else
            EXPECT_FALSE (checker.isRunning()) << c.what;

        // A forced check ignores freshness.
        const int endedBefore = launcher.ended->load();
        // Baselines are read now because the unforced start may or may not have produced a worker
        // and an answer.
        const auto answersBefore = answers.count();
        ASSERT_TRUE (checker.start (true, "0.5.1", answers.callback())) << c.what;
        EXPECT_TRUE (runToEnd (checker, launcher, endedBefore, answers, answersBefore)) << c.what;
    }
}

// While a gated request holds the first worker, an unforced and a forced start must both be
// refused, and the server must see a single request.
TEST_F (UpdateChecker, OnlyOneCheckRunsAtATime)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setResponse ("/v.json", { 200, "{\"version\":\"0.7.0\"}", {}, true });
    setVersionUrl (server.url ("/v.json"));
    // A check three days old is older than the two days the freshness test accepts, so the
    // unforced start below is eligible.
    saveCacheCheckedAt (currentTimeMs() - 3 * 86400000LL);

    CountingLauncher launcher;
    Checker checker (launcher.launcher());
    Answers answers;

    ASSERT_TRUE (checker.start (false, "0.5.1", answers.callback()));
    // Once the gated request has arrived, the worker is inside its fetch, so the two starts below
    // meet a running check.
    ASSERT_TRUE (server.waitForGatedRequest());

    EXPECT_FALSE (checker.start (false, "0.5.1", answers.callback()));
    EXPECT_FALSE (checker.start (true, "0.5.1", answers.callback()));
    EXPECT_TRUE (checker.isRunning());

    server.release();
    ASSERT_TRUE (runToEnd (checker, launcher, 0, answers, 0));
    // A short extra dispatch lets any stray second answer arrive before the count is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (answers.count(), 1u);
    EXPECT_EQ (answers.last().remoteVersion, "0.7.0");
    EXPECT_EQ (server.requests().size(), 1u);
    EXPECT_FALSE (checker.isRunning());
}

// cancel must return at once while the worker is blocked and must suppress the answer, yet the
// worker still writes the cache. Afterwards the checker refuses every start, forced or not.
TEST_F (UpdateChecker, CancelPostsNothingButTheCheckStillSaves)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setResponse ("/v.json", { 200, "{\"version\":\"0.8.0\"}", {}, true });
    setVersionUrl (server.url ("/v.json"));

    CountingLauncher launcher;
    Checker checker (launcher.launcher());
    Answers answers;

    ASSERT_TRUE (checker.start (true, "0.5.1", answers.callback()));
    ASSERT_TRUE (server.waitForGatedRequest());

    checker.cancel();  // must return while the request is still held
    EXPECT_TRUE (checker.isRunning());

    server.release();
    // Waits on ended rather than on answers, since no answer may come.
    ASSERT_TRUE (dispatchUntil ([&] { return launcher.ended->load() == 1; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (answers.count(), 0u);
    EXPECT_FALSE (checker.isRunning());
    EXPECT_EQ (loadCache().remoteVersion, "0.8.0");
    EXPECT_GT (loadCache().lastCheckedAtMs, 0);

    // Interval 0 removes freshness as a reason to refuse, so the refusals below follow from the
    // cancel.
    setInterval (std::string ("0"));
    EXPECT_FALSE (checker.start (true, "0.5.1", answers.callback()));
    EXPECT_FALSE (checker.start (false, "0.5.1", answers.callback()));
    // The refused starts launched no new worker.
    EXPECT_EQ (launcher.ended->load(), 1);
}

// Destroying the checker while its request is held must not wait for the worker. After release,
// the worker still writes the cache and delivers nothing to the callback.
TEST_F (UpdateChecker, ClosingTheOwnerDuringACheckNeverWaits)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setResponse ("/v.json", { 200, "{\"version\":\"0.9.0\"}", {}, true });
    setVersionUrl (server.url ("/v.json"));

    CountingLauncher launcher;
    // Held in a unique_ptr so the checker can be destroyed in the middle of the test.
    auto checker = std::make_unique<Checker> (launcher.launcher());
    Answers answers;

    ASSERT_TRUE (checker->start (true, "0.5.1", answers.callback()));
    ASSERT_TRUE (server.waitForGatedRequest());
    checker.reset();  // a wait for the worker here would never end: the request is held

    server.release();
    ASSERT_TRUE (dispatchUntil ([&] { return launcher.ended->load() == 1; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (answers.count(), 0u);
    EXPECT_EQ (loadCache().remoteVersion, "0.9.0");
}

// Four failing sources: a missing file, truncated JSON, a document without a version, and an ftp
// address. Each must flag the delivered answer as failed, keep the update fields cached before,
// and still advance lastCheckedAtMs. The stored cache never carries the failure flag.
TEST_F (UpdateChecker, FailedChecksKeepTheCachedAnswerButRecordTheTime)
{
    Cache previous;
    previous.lastCheckedAtMs = 1000;
    previous.updateAvailable = true;
    previous.remoteVersion = "0.6.0";
    previous.notes = "Old notes";
    previous.downloadUrl = "https://example.org/old";

    const auto garbage = writeFile ("garbage.json", "{\"version\":");
    const auto noVersion = writeFile ("no-version.json", "{\"notes\":\"x\"}");

    const juce::String addresses[] = {
        appData.root().getChildFile ("missing.json").getFullPathName(),
        garbage.getFullPathName(),
        noVersion.getFullPathName(),
        "ftp://127.0.0.1/v.json",
    };

    for (const auto& address : addresses)
    {
        // The old cache is restored before each address because every failed check rewrites its
        // timestamp.
        saveCache (previous);
        setVersionUrl (address.toStdString());

        CountingLauncher launcher;
        Checker checker (launcher.launcher());
        Answers answers;

        const auto before = currentTimeMs();
        ASSERT_TRUE (checker.start (true, "0.5.1", answers.callback())) << address;
        ASSERT_TRUE (runToEnd (checker, launcher, 0, answers, 0)) << address;

        EXPECT_TRUE (answers.last().lastCheckFailed) << address << ": the answer says that this check failed";
        EXPECT_FALSE (loadCache().lastCheckFailed) << "not stored";
        // The same checks apply to the delivered answer and to the stored cache.
        for (const auto& cache : { answers.last(), loadCache() })
        {
            EXPECT_GE (cache.lastCheckedAtMs, before) << address;
            EXPECT_TRUE (cache.updateAvailable) << address;
            EXPECT_EQ (cache.remoteVersion, previous.remoteVersion) << address;
            EXPECT_EQ (cache.notes, previous.notes) << address;
            EXPECT_EQ (cache.downloadUrl, previous.downloadUrl) << address;
        }
    }
}

// The launcher throws once. start must return false and leave nothing running, and the next start
// must launch and answer normally.
TEST_F (UpdateChecker, AFailedThreadStartLeavesTheCheckerUsable)
{
    CountingLauncher launcher;
    launcher.failuresLeft->store (1);
    Checker checker (launcher.launcher());
    Answers answers;

    EXPECT_FALSE (checker.start (true, "0.5.1", answers.callback()));
    EXPECT_FALSE (checker.isRunning());

    ASSERT_TRUE (checker.start (true, "0.5.1", answers.callback()));
    ASSERT_TRUE (runToEnd (checker, launcher, 0, answers, 0));
    EXPECT_EQ (answers.count(), 1u);
}

// Six checks in a row on one checker must not grow the list that getRetiredThreads returns.
TEST_F (UpdateChecker, FinishedWorkersDoNotPileUp)
{
    auto& retired = getRetiredThreads();
    const auto before = retired.size();

    CountingLauncher launcher;
    {
        Checker checker (launcher.launcher());
        Answers answers;

        for (int i = 0; i < 6; ++i)
        {
            ASSERT_TRUE (checker.start (true, "0.5.1", answers.callback()));
            // Waiting for worker i and answer i before the next start means each start finds the
            // previous worker finished.
            ASSERT_TRUE (runToEnd (checker, launcher, i, answers, static_cast<size_t> (i)));
        }
    }

    // Every start retired the previous (finished) worker, and the destructor the last.
    EXPECT_LE (retired.size(), before);
}

// Two checkers may run at once against the same cache file; both must answer, and the cache must
// end with one of their two timestamps.
TEST_F (UpdateChecker, ChecksOfSeveralCheckersShareTheCache)
{
    CountingLauncher launcher;
    Checker first (launcher.launcher()), second (launcher.launcher());
    Answers answers;

    ASSERT_TRUE (first.start (true, "0.5.1", answers.callback()));
    ASSERT_TRUE (second.start (true, "0.5.1", answers.callback()));
    ASSERT_TRUE (dispatchUntil ([&] { return launcher.ended->load() == 2 && answers.count() == 2; }));

    // The last writer wins, and each check writes the answer it delivered.
    const auto cached = loadCache();
    EXPECT_EQ (cached.remoteVersion, "0.6.0");
    EXPECT_TRUE (cached.lastCheckedAtMs == (*answers.received)[0].lastCheckedAtMs
                 || cached.lastCheckedAtMs == (*answers.received)[1].lastCheckedAtMs);
}

// Checkers of two editors: the first one's request is held while the second one's check
// starts later and answers. When the first answer finally comes (an older version, or a
// failure), the newer answer stays in the cache and is what the first checker delivers.
TEST_F (UpdateChecker, AnEarlierCheckThatEndsLastKeepsTheLaterAnswer)
{
    // The earlier check is held by a gated response: on the first pass it offers 0.7.0, on the
    // second it answers 500.
    const std::pair<const char*, LocalHttpServer::Response> earlierAnswers[] = {
        { "an older version", { 200, "{\"version\":\"0.7.0\",\"notes\":\"Earlier\"}", {}, true } },
        { "a failure", { 500, "", {}, true } },
    };
    for (const auto& [what, earlierAnswer] : earlierAnswers)
    {
        SCOPED_TRACE (what);
        // Two servers: one serves a connection at a time, and holds the earlier one.
        LocalHttpServer earlierServer, laterServer;
        ASSERT_TRUE (earlierServer.isListening() && laterServer.isListening());
        earlierServer.setResponse ("/v.json", earlierAnswer);
        laterServer.setResponse ("/v.json", { 200, "{\"version\":\"0.8.0\",\"notes\":\"Later\"}", {}, false });
        // Resets the cache to a default before each pass so that the first pass leaves nothing
        // behind for the second.
        saveCache ({});

        CountingLauncher launcher;
        Checker earlier (launcher.launcher()), later (launcher.launcher());
        Answers earlierAnswersReceived, laterAnswersReceived;

        setVersionUrl (earlierServer.url ("/v.json"));
        ASSERT_TRUE (earlier.start (true, "0.5.1", earlierAnswersReceived.callback()));
        ASSERT_TRUE (earlierServer.waitForGatedRequest());
        // The later check starts on a later millisecond than the earlier one.
        const auto heldAt = currentTimeMs();
        // Spins to the next millisecond so the two checks cannot share a timestamp.
        while (currentTimeMs() <= heldAt)
            std::this_thread::yield();

        setVersionUrl (laterServer.url ("/v.json"));
        ASSERT_TRUE (later.start (true, "0.5.1", laterAnswersReceived.callback()));
        ASSERT_TRUE (runToEnd (later, launcher, 0, laterAnswersReceived, 0));
        // The later answer must already be cached before the earlier check is let go.
        ASSERT_EQ (loadCache().remoteVersion, "0.8.0");

        earlierServer.release();
        // endedBefore is 1 because the later worker has already ended.
        ASSERT_TRUE (runToEnd (earlier, launcher, 1, earlierAnswersReceived, 0));

        const auto cached = loadCache();
        EXPECT_EQ (cached.remoteVersion, "0.8.0");
        EXPECT_EQ (cached.notes, "Later");
        // The earlier checker delivers the newer cached answer, and its failure flag is set only
        // in the 500 case.
        EXPECT_EQ (cached.lastCheckedAtMs, laterAnswersReceived.last().lastCheckedAtMs);
        EXPECT_EQ (earlierAnswersReceived.last().remoteVersion, "0.8.0");
        EXPECT_EQ (earlierAnswersReceived.last().lastCheckFailed, earlierAnswer.status != 200);
    }
}

// Eight threads each save and reload forty times. Every loaded cache must come entirely from one
// writer, which fails if a reader sees a partly written file or a mix of two saves. Note lengths
// differ per writer (200 + 50 t repeats), so truncation or interleaving shows up.
TEST_F (UpdateChecker, CacheSurvivesConcurrentSavesAndLoads)
{
    constexpr int threadCount = 8;
    constexpr int rounds = 40;
    std::atomic<int> inconsistent { 0 };

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back ([t, &inconsistent]
        {
            for (int i = 0; i < rounds; ++i)
            {
                Cache cache;
                // Encodes the writer in the thousands: thread 3, round 7 writes 3007, and 3007 /
                // 1000 gives back 3.
                cache.lastCheckedAtMs = t * 1000 + i;
                cache.remoteVersion = juce::String (t);
                cache.notes = juce::String::repeatedString (juce::String (t), 200 + t * 50);
                cache.downloadUrl = "https://example.org/" + juce::String (t);
                saveCache (cache);

                const auto loaded = loadCache();
                const int writer = loaded.remoteVersion.getIntValue();
                // The writer is recovered from remoteVersion, and every other field must match
                // what that writer saved.
                if (loaded.lastCheckedAtMs / 1000 != writer
                    || loaded.notes != juce::String::repeatedString (juce::String (writer), 200 + writer * 50)
                    || loaded.downloadUrl != "https://example.org/" + juce::String (writer))
                    inconsistent.fetch_add (1);
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (inconsistent.load(), 0);
    // Only the cache file may remain in the maker folder after all the saves.
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
