#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace marvoli
{

/** Carries the engine's (step, variation) messages from the audio thread to the message thread,
    and other news for the window (a restored state) from host threads.

    A message posted just before the host deletes the plug-in may run after the processor is gone:
    every message holds the channel, not the processor, and the processor closes the channel first
    thing in its destructor. The lock makes closing wait for a handler that is running on the message
    thread while another thread destroys the processor. */
class PlaybackMessageChannel
{
public:
    using Handler = std::function<void (int step, int variation)>;

    explicit PlaybackMessageChannel (Handler h)
        : handler (std::move (h))
    {
    }

    /** Delivers a message on the message thread, unless the channel was closed. */
    void deliver (int step, int variation)
    {
        const juce::ScopedLock sl (lock);
        if (handler != nullptr)
            handler (step, variation);
    }

    /** Runs f on the calling thread unless the channel was closed (message thread). */
    void run (const std::function<void()>& f)
    {
        const juce::ScopedLock sl (lock);
        if (handler != nullptr)
            f();
    }

    /** Stops delivery for good; messages still queued then do nothing. */
    void close()
    {
        const juce::ScopedLock sl (lock);
        handler = nullptr;
    }

private:
    juce::CriticalSection lock;
    Handler handler;
};

/** Posts one (step, variation) message. Allocates the queued message and nothing else. */
inline void postPlaybackMessage (const std::shared_ptr<PlaybackMessageChannel>& channel, int step, int variation)
{
    juce::MessageManager::callAsync ([channel, step, variation] { channel->deliver (step, variation); });
}

/** Runs f on the message thread while the channel is open: at once when called there, otherwise
    from a posted message (which does nothing once the channel is closed). */
inline void runOnMessageThread (const std::shared_ptr<PlaybackMessageChannel>& channel, std::function<void()> f)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        channel->run (f);
        return;
    }

    juce::MessageManager::callAsync ([channel, f = std::move (f)] { channel->run (f); });
}

} // namespace marvoli
