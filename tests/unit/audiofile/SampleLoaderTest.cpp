/*
 * Drives SampleLoader with a decode function that blocks on a manual-reset event, so a test can
 * hold a decode mid-flight and release it when it chooses. Decodes run while the message loop
 * stays free, and results reach the install callback and the listener only once the test pumps
 * that loop with runMessageLoopUntil. The tests cover a stuck decode that leaves messages flowing,
 * newer loads superseding older ones for the same target, a refused file, destroying the loader
 * mid-decode from another thread, and abandoning a pending load from either thread.
 */
#include "audiofile/SampleLoader.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace marvoli;

namespace
{
/** A loader whose decodes wait at a gate until the test opens it, and which records what reached
    the message thread. A file named "bad..." cannot be read. */
struct GatedLoader : SampleLoader::Listener
{
    // The decode lambda records each file name under the mutex because the test thread reads
    // decodesStarted concurrently through numDecodesStarted.
    GatedLoader()
        : loader (std::make_unique<SampleLoader> (
            [this] (int, const juce::File& file, juce::String& refusal) -> std::optional<PreparedSample>
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    decodesStarted.push_back (file.getFileName());
                }
                // The gate is manual-reset, so one signal releases this decode and every later
                // one.
                gate.wait();
                if (file.getFileName().startsWith ("bad"))
                {
                    // A refusal reports its reason through the out parameter and returns no
                    // sample, so nothing can be installed.
                    refusal = "unreadable";
                    return std::nullopt;
                }
                PreparedSample prepared;
                prepared.file = file;
                // A one-channel, ten-sample buffer is enough, since the tests compare only file
                // names.
                prepared.audio.setSize (1, 10);
                return prepared;
            },
            [this] (int target, PreparedSample& prepared) {
                installed.push_back ({ target, prepared.file.getFileName() });
            }))
    {
        loader->addListener (this);
    }

    ~GatedLoader() override
    {
        // A test may already have reset the loader on another thread, in which case there is
        // nothing to unregister from.
        if (loader != nullptr)
            loader->removeListener (this);
    }

    void sampleLoadFinished (int target, const juce::File& file, const PreparedSample* sample) override
    {
        // A null sample marks a refused load, so a refusal also shows up in the finished records
        // with " (refused)" appended.
        finished.push_back ({ target, file.getFileName() + (sample != nullptr ? "" : " (refused)") });
    }

    void sampleLoadRefused (int target, const juce::File& file, const juce::String& reason) override
    {
        refused.push_back ({ target, file.getFileName() + ": " + reason });
    }

    void sampleLoadAbandoned (int target) override { abandoned.push_back (target); }

    int numDecodesStarted()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) decodesStarted.size();
    }

    void waitForDecodes (int count)
    {
        // Polls every millisecond for about five seconds and returns silently on timeout, leaving
        // the failure to the expectations that follow.
        for (int i = 0; i < 5000 && numDecodesStarted() < count; ++i)
            juce::Thread::sleep (1);
    }

    using Record = std::pair<int, juce::String>;

    juce::WaitableEvent gate { true };
    std::mutex mutex;
    std::vector<juce::String> decodesStarted;
    std::vector<Record> installed, finished, refused;
    std::vector<int> abandoned;
    std::unique_ptr<SampleLoader> loader;
};

juce::File fileNamed (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}
} // namespace

TEST (SampleLoader, TheMessageLoopRunsWhileADecodeIsHeldUp)
{
    GatedLoader g;
    g.loader->load (SampleLoader::mainSampleTarget, fileNamed ("long.wav"));
    g.waitForDecodes (1);
    EXPECT_TRUE (g.loader->isLoading (SampleLoader::mainSampleTarget));

    // The decode is stuck, yet messages keep flowing.
    int ticks = 0;
    auto run = test::runMessageLoopUntil (
        [&]
        {
            // Each pass posts one increment, so reaching 20 shows posted messages were dispatched
            // while the decode was still blocked at the gate.
            juce::MessageManager::callAsync ([&] { ++ticks; });
            return ticks >= 20;
        },
        5000);
    EXPECT_TRUE (run.conditionMet);
    EXPECT_TRUE (g.installed.empty());

    g.gate.signal();
    run = test::runMessageLoopUntil ([&] { return ! g.loader->isLoading (SampleLoader::mainSampleTarget); });
    ASSERT_TRUE (run.conditionMet);
    // A main sample load is recorded with target -1.
    EXPECT_EQ (g.finished, (std::vector<GatedLoader::Record> { { -1, "long.wav" } }));
    EXPECT_EQ (g.installed, (std::vector<GatedLoader::Record> { { -1, "long.wav" } }));
}

TEST (SampleLoader, ANewerLoadForTheSameTargetSupersedesTheOlderOneOnly)
{
    GatedLoader g;
    const int slot = SampleLoader::slotTarget (2, 1);
    const int otherSlot = SampleLoader::slotTarget (0, 0);

    g.loader->load (slot, fileNamed ("first.wav")); // starts decoding, held at the gate
    g.waitForDecodes (1);
    g.loader->load (otherSlot, fileNamed ("other.wav"));
    g.loader->load (slot, fileNamed ("second.wav"));
    // This replaces the still-queued second.wav while first.wav is held at the gate.
    g.loader->load (slot, fileNamed ("third.wav")); // "second" never starts

    g.gate.signal();
    const auto run =
        test::runMessageLoopUntil ([&] { return ! g.loader->isLoading (slot) && ! g.loader->isLoading (otherSlot); });
    ASSERT_TRUE (run.conditionMet);

    // first.wav was decoded but superseded, so it is neither finished nor installed, while
    // other.wav on another target is unaffected.
    EXPECT_EQ (g.decodesStarted, (std::vector<juce::String> { "first.wav", "other.wav", "third.wav" }));
    const std::vector<GatedLoader::Record> expected { { otherSlot, "other.wav" }, { slot, "third.wav" } };
    EXPECT_EQ (g.finished, expected);
    EXPECT_EQ (g.installed, expected);
}

TEST (SampleLoader, AnUnreadableFileIsReportedAndInstallsNothing)
{
    GatedLoader g;
    g.gate.signal();
    g.loader->load (SampleLoader::slotTarget (7, 2), fileNamed ("bad.wav"));

    const auto run =
        test::runMessageLoopUntil ([&] { return ! g.loader->isLoading (SampleLoader::slotTarget (7, 2)); });
    ASSERT_TRUE (run.conditionMet);
    EXPECT_EQ (g.finished,
               (std::vector<GatedLoader::Record> { { SampleLoader::slotTarget (7, 2), "bad.wav (refused)" } }));
    EXPECT_EQ (g.refused,
               (std::vector<GatedLoader::Record> { { SampleLoader::slotTarget (7, 2), "bad.wav: unreadable" } }));
    EXPECT_TRUE (g.installed.empty());
}

TEST (SampleLoader, DestroyingTheLoaderMidDecodeWaitsForItAndDeliversNothing)
{
    GatedLoader g;
    g.loader->load (SampleLoader::mainSampleTarget, fileNamed ("long.wav"));
    // This load waits behind the held one and must never start.
    g.loader->load (SampleLoader::slotTarget (0, 0), fileNamed ("queued.wav"));
    g.waitForDecodes (1);

    // The host destroys the processor on its own thread while the decode runs.
    std::thread host (
        [&]
        {
            g.loader->removeListener (&g);
            g.loader.reset();
        });
    // The pause lets the host thread enter the reset before the gate opens, so the destruction
    // happens while the decode is still running.
    juce::Thread::sleep (20);
    g.gate.signal();
    host.join();

    // The condition never holds, so the loop runs its full 100 ms and delivers anything the
    // destroyed loader had posted before the checks.
    test::runMessageLoopUntil ([] { return false; }, 100); // whatever was posted runs now
    EXPECT_TRUE (g.installed.empty());
    EXPECT_TRUE (g.finished.empty());
    EXPECT_EQ (g.decodesStarted, (std::vector<juce::String> { "long.wav" }));
}

TEST (SampleLoader, AnAbandonedLoadNeverInstallsAndItsListenersHearIt)
{
    // Abandoned on the message thread (a clear, a paste) or on a host's thread (a restore).
    struct Case
    {
        const char* name;
        bool fromHostThread, all;
    };
    for (const auto& c : { Case { "message thread", false, false }, Case { "host thread", true, false },
                           Case { "every target, host thread", true, true } })
    {
        SCOPED_TRACE (c.name);
        GatedLoader g;
        const int slot = SampleLoader::slotTarget (4, 2);
        g.loader->load (slot, fileNamed ("pending.wav"));
        g.waitForDecodes (1); // held at the gate

        auto abandon = [&] { c.all ? g.loader->abandonAll() : g.loader->abandon (slot); };
        if (c.fromHostThread)
            std::thread (abandon).join();
        else
            abandon();
        // isLoading turns false as soon as the abandon call returns, even though the decode is
        // still blocked.
        EXPECT_FALSE (g.loader->isLoading (slot)) << "the busy look ends at once";

        // The decode ends after the newer action; a later load shows when the worker has moved on.
        g.gate.signal();
        // Queued after the released decode, the marker finishing together with the abandon notice
        // shows the abandoned result had its chance to arrive.
        g.loader->load (SampleLoader::mainSampleTarget, fileNamed ("marker.wav"));
        const auto run = test::runMessageLoopUntil (
            [&] { return ! g.loader->isLoading (SampleLoader::mainSampleTarget) && ! g.abandoned.empty(); });
        ASSERT_TRUE (run.conditionMet);

        EXPECT_EQ (g.installed, (std::vector<GatedLoader::Record> { { -1, "marker.wav" } }));
        // abandonAll also reports only the slot, since the marker load was not yet pending when it
        // ran.
        EXPECT_EQ (g.abandoned, std::vector<int> { slot }) << "only a pending load is abandoned";
    }
}
