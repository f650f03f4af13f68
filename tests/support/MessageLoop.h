#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The message loop's single step, from juce_events; tests run the loop by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace marvoli::test
{
/** What running the message loop until a condition held showed. */
struct MessageLoopRun
{
    bool conditionMet = false;
    double longestDispatchMs = 0.0; // the longest the loop was held by one message
    int dispatches = 0;
};

/** Runs the message loop (the test's thread is the message thread) until `done` is true or the
    time is up, timing every message it dispatches. */
inline MessageLoopRun runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    MessageLoopRun run;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! (run.conditionMet = done()) && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        if (juce::dispatchNextMessageOnSystemQueue (true))
        {
            run.longestDispatchMs =
                juce::jmax (run.longestDispatchMs, juce::Time::getMillisecondCounterHiRes() - before);
            ++run.dispatches;
        }
        else
        {
            juce::Thread::sleep (1);
        }
    }

    return run;
}
} // namespace marvoli::test
