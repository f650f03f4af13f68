#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace marvoli::test
{
/** One turn of the message loop (the test's thread is the message thread): delivers what is
    waiting (the posted messages, and whatever those post while the queue drains, and the display's
    events), or waits a millisecond when nothing is. */
inline void turnMessageLoop()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

/** Delivers every message posted so far, and whatever they post in turn: a marker goes to the back
    of the queue and the loop turns until it has arrived. */
inline void pumpMessages()
{
    auto arrived = std::make_shared<bool> (false);
    if (! juce::MessageManager::callAsync ([arrived] { *arrived = true; }))
        return; // the loop has been told to stop: nothing is delivered any more

    while (! *arrived)
        turnMessageLoop();
}

/** What running the message loop until a condition held showed. */
struct MessageLoopRun
{
    bool conditionMet = false;
    double longestDispatchMs = 0.0; // the longest the loop was held by one turn (an idle turn waits 1 ms)
    int turns = 0;
};

/** Runs the message loop until `done` is true or the time is up, timing every turn. */
inline MessageLoopRun runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    MessageLoopRun run;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! (run.conditionMet = done()) && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        turnMessageLoop();
        run.longestDispatchMs = juce::jmax (run.longestDispatchMs, juce::Time::getMillisecondCounterHiRes() - before);
        ++run.turns;
    }

    return run;
}
} // namespace marvoli::test
