/*
 * Checks the single-slot hand-off between code that offers restore requests and the worker thread
 * that runs them. An offer on an idle slot answers startThread and marks the slot running; offers
 * made while it runs answer queued, replace whatever was waiting and call the optional callback.
 * The worker drains the slot with takeNextOrFinish, which returns the waiting request or, finding
 * none, clears running in the same step, and abandonStart undoes a start whose thread is not
 * launched.
 */
#include "plugin/RestoreRequest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    // Sets only path and program; program defaults to 0 for tests that compare paths alone.
    RestoreRequest request (const juce::String& path, int program = 0)
    {
        RestoreRequest r;
        r.path = path;
        r.program = program;
        return r;
    }
}

TEST (RestoreRequestSlot, FirstOfferStartsLaterOnesReplaceTheWaitingRequest)
{
    RestoreRequestSlot slot;
    int queuedLines = 0;

    EXPECT_EQ (slot.offer (request ("/a.sf2"), [&] { ++queuedLines; }), RestoreRequestSlot::Offer::startThread);
    EXPECT_TRUE (slot.isRunning());
    EXPECT_EQ (slot.offer (request ("/b.sf2"), [&] { ++queuedLines; }), RestoreRequestSlot::Offer::queued);
    EXPECT_EQ (slot.offer (request ("/c.sf2", 7), [&] { ++queuedLines; }), RestoreRequestSlot::Offer::queued);
    // The callback runs for each queued offer but not for the one that starts the thread: three
    // offers, two calls.
    EXPECT_EQ (queuedLines, 2);

    const auto next = slot.takeNextOrFinish();
    ASSERT_TRUE (next.has_value());
    // "/b.sf2" was replaced by "/c.sf2", so only the latest waiting request survives.
    EXPECT_EQ (next->path, "/c.sf2");
    EXPECT_EQ (next->program, 7);
    EXPECT_TRUE (slot.isRunning());

    EXPECT_FALSE (slot.takeNextOrFinish().has_value());
    EXPECT_FALSE (slot.isRunning());
}

TEST (RestoreRequestSlot, WaitingUnloadIsDistinctFromNothingWaiting)
{
    RestoreRequestSlot slot;
    slot.offer (request ("/a.sf2"));
    slot.offer (request ("/b.sf2"));
    // The unload replaces both path requests, and the take below must return it as a value with
    // unload set, not as an empty optional.
    slot.offer (RestoreRequest::makeUnload());

    const auto next = slot.takeNextOrFinish();
    ASSERT_TRUE (next.has_value());
    EXPECT_TRUE (next->unload);
    EXPECT_FALSE (slot.takeNextOrFinish().has_value());
}

TEST (RestoreRequestSlot, AbandonedStartClearsRunningAndHandsBackWhatQueued)
{
    RestoreRequestSlot slot;
    ASSERT_EQ (slot.offer (request ("/a.sf2")), RestoreRequestSlot::Offer::startThread);
    slot.offer (request ("/b.sf2"));

    // The queued "/b.sf2" comes back to the caller instead of staying in a slot that no thread
    // will drain.
    const auto dropped = slot.abandonStart();
    ASSERT_TRUE (dropped.has_value());
    EXPECT_EQ (dropped->path, "/b.sf2");
    EXPECT_FALSE (slot.isRunning());
    EXPECT_FALSE (slot.hasWaitingRequest());

    // The next request starts a thread again rather than waiting for none.
    EXPECT_EQ (slot.offer (request ("/c.sf2")), RestoreRequestSlot::Offer::startThread);
}

// A request that arrives while the worker finds the slot empty is either taken by that
// worker or starts a new one: the last request is always handled, in request order.
TEST (RestoreRequestSlot, NoRequestIsLostWhileWorkersComeAndGo)
{
    RestoreRequestSlot slot;
    std::vector<int> handled;   // written by one worker at a time; workers are joined in turn
    std::thread worker;

    // Each worker handles its first request, then keeps taking until the slot reports nothing
    // waiting and stops running.
    const auto work = [&] (RestoreRequest first)
    {
        std::optional<RestoreRequest> current = std::move (first);
        while (current.has_value())
        {
            handled.push_back (current->program);
            current = slot.takeNextOrFinish();
        }
    };

    constexpr int requests = 2000;
    for (int i = 1; i <= requests; ++i)
    {
        const auto r = request ("/x.sf2", i);
        // A startThread answer means the previous worker already got an empty take and cleared
        // running, so joining it only waits for its return.
        if (slot.offer (r) == RestoreRequestSlot::Offer::startThread)
        {
            if (worker.joinable())
                worker.join();
            worker = std::thread (work, r);
        }
    }

    if (worker.joinable())
        worker.join();

    ASSERT_FALSE (handled.empty());
    // Replaced requests are skipped, so fewer than 2000 may be handled, but the list must end at
    // 2000 and rise strictly.
    EXPECT_EQ (handled.back(), requests);
    for (size_t i = 1; i < handled.size(); ++i)
        EXPECT_LT (handled[i - 1], handled[i]);
    EXPECT_FALSE (slot.isRunning());
}
