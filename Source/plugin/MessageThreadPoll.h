#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace marvoli
{

/** Calls a function on the message thread at a steady interval for as long as it lives.

    Hosts build and destroy a plug-in on threads of their own while its message thread keeps running,
    so the poll may go on another thread while a call is under way. Destroying it waits for a call
    that is running and lets none start afterwards; the timer behind it is freed on the message
    thread, where no call can still be on its way into it. */
class MessageThreadPoll
{
public:
    MessageThreadPoll (int intervalMilliseconds, std::function<void()> call);
    ~MessageThreadPoll();

private:
    struct Shared;
    class Ticker;

    std::shared_ptr<Shared> shared;
    std::unique_ptr<Ticker> ticker;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPoll)
};

} // namespace marvoli
