// Hosts build and destroy the plug-in on threads of their own while its message thread runs the
// plug-in's timers: a poll that goes on such a thread must not race a call under way.
#include "plugin/MessageThreadPoll.h"
#include "plugin/PluginProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace marvoli;

TEST (MessageThreadPoll, GoingOnAnotherThreadWaitsForTheCallUnderWayAndNoneFollows)
{
    std::atomic<int> calls { 0 };
    std::atomic<bool> firstCallEnded { false };
    auto channel = std::make_shared<WindowNewsChannel>();
    auto poll =
        std::make_unique<MessageThreadPoll> (channel, 1,
                                             [&]
                                             {
                                                 if (calls++ == 0)
                                                 {
                                                     // Long enough for the other thread to
                                                     // try to destroy the poll meanwhile.
                                                     std::this_thread::sleep_for (std::chrono::milliseconds (150));
                                                     firstCallEnded = true;
                                                 }
                                             });

    // The host's thread closes the channel and destroys the poll as soon as the first call has begun,
    // as the processor's destructor does.
    std::atomic<bool> endedBeforeDestroyReturned { false };
    auto host = std::async (std::launch::async,
                            [&]
                            {
                                while (calls.load() == 0)
                                    std::this_thread::yield();
                                channel->close();
                                poll.reset();
                                endedBeforeDestroyReturned = firstCallEnded.load();
                            });

    const auto run = marvoli::test::runMessageLoopUntil (
        [&] { return host.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 10000);
    ASSERT_TRUE (run.conditionMet);
    EXPECT_TRUE (endedBeforeDestroyReturned) << "the poll went while its call was still running";

    // The timer behind it is freed on this thread; no call reaches what the poll called.
    const int callsAtDestroy = calls.load();
    const auto until = juce::Time::getMillisecondCounter() + 50;
    marvoli::test::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() > until; });
    EXPECT_EQ (calls.load(), callsAtDestroy);
}

TEST (MessageThreadPoll, StopsAtOnceWhenItGoesOnTheMessageThread)
{
    int calls = 0;
    auto channel = std::make_shared<WindowNewsChannel>();
    auto poll = std::make_unique<MessageThreadPoll> (channel, 1, [&] { ++calls; });
    marvoli::test::runMessageLoopUntil ([&] { return calls >= 3; }, 10000);
    ASSERT_GE (calls, 3);

    poll.reset();
    const int callsAtDestroy = calls;
    const auto until = juce::Time::getMillisecondCounter() + 30;
    marvoli::test::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() > until; });
    EXPECT_EQ (calls, callsAtDestroy);
}

TEST (ProcessorLifetime, ProcessorsBuiltAndDestroyedOnAHostsThreadWhileTheMessageThreadRuns)
{
    // The processor's latency poll fires every few milliseconds; processors of different lifetimes
    // give its calls many chances to meet a destruction (the thread sanitizer build reports a race).
    auto host = std::async (std::launch::async,
                            []
                            {
                                for (int round = 0; round < 40; ++round)
                                {
                                    TarnikAudioProcessor processor;
                                    processor.prepareToPlay (48000.0, 256);
                                    std::this_thread::sleep_for (std::chrono::milliseconds (round % 13));
                                }
                            });

    const auto run = marvoli::test::runMessageLoopUntil (
        [&] { return host.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 60000);
    EXPECT_TRUE (run.conditionMet);
    host.get();
}
