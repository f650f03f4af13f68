#pragma once

#include "state/WindowNewsChannel.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace marvoli
{

/** Calls a function on the message thread at a steady interval, through a channel its owner closes.

    Hosts build and destroy a plug-in on threads of their own while its message thread keeps running.
    Closing the channel waits for a call that is running and lets none start afterwards; the timer
    behind the poll is freed on the message thread, where no call can still be on its way into it. */
class MessageThreadPoll
{
public:
    MessageThreadPoll (std::shared_ptr<WindowNewsChannel> channel, int intervalMilliseconds,
                       std::function<void()> call);
    ~MessageThreadPoll();

private:
    class Ticker;
    std::unique_ptr<Ticker> ticker;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPoll)
};

} // namespace marvoli
