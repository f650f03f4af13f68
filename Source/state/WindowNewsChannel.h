#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace marvoli
{

/** Carries news for the window (a restored state) from host threads to the message thread, and the
    processor's latency reports from its poll there. The audio thread never posts: the window reads
    what the engine publishes from its own timer.

    A message posted just before the host deletes the plug-in may run after the processor is gone:
    every message holds the channel, not the processor, and the processor closes the channel first
    thing in its destructor. The lock makes closing wait for a handler that is running on the message
    thread while another thread destroys the processor. */
class WindowNewsChannel
{
public:
    /** Runs f on the calling thread unless the channel was closed (message thread). */
    void run (const std::function<void()>& f)
    {
        const juce::ScopedLock sl (lock);
        if (open)
            f();
    }

    /** Stops delivery for good; messages still queued then do nothing. */
    void close()
    {
        const juce::ScopedLock sl (lock);
        open = false;
    }

private:
    juce::CriticalSection lock;
    bool open = true;
};

/** Runs f on the message thread while the channel is open: at once when called there, otherwise
    from a posted message (which does nothing once the channel is closed). */
inline void runOnMessageThread (const std::shared_ptr<WindowNewsChannel>& channel, std::function<void()> f)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        channel->run (f);
        return;
    }

    juce::MessageManager::callAsync ([channel, f = std::move (f)] { channel->run (f); });
}

} // namespace marvoli
