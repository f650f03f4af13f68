#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace marvoli
{

/** Carries the engine's (step, variation) messages from the audio thread to the message thread.

    A message posted just before the host deletes the plug-in may run after the processor is gone:
    every message holds the channel, not the processor, and the processor closes the channel first
    thing in its destructor. The lock makes closing wait for a handler that is running on the message
    thread while another thread destroys the processor. */
class PlaybackMessageChannel
{
public:
    using Handler = std::function<void (int step, int variation)>;

    explicit PlaybackMessageChannel (Handler h) : handler (std::move (h)) {}

    /** Delivers a message on the message thread, unless the channel was closed. */
    void deliver (int step, int variation)
    {
        const juce::ScopedLock sl (lock);
        if (handler != nullptr)
            handler (step, variation);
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

} // namespace marvoli
