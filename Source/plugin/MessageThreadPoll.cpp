#include "MessageThreadPoll.h"

namespace marvoli
{

/** What the timer and its owner share: the call, and whether it may still be made. */
struct MessageThreadPoll::Shared
{
    juce::CriticalSection lock; // held for each call, and by the owner to end them
    std::function<void()> call;
    bool open = true;
};

class MessageThreadPoll::Ticker final : public juce::Timer
{
public:
    explicit Ticker (std::shared_ptr<Shared> s) : shared (std::move (s)) {}

    void timerCallback() override
    {
        const juce::ScopedLock sl (shared->lock);
        if (shared->open)
            shared->call();
    }

private:
    std::shared_ptr<Shared> shared;
};

MessageThreadPoll::MessageThreadPoll (int intervalMilliseconds, std::function<void()> call)
    : shared (std::make_shared<Shared>()), ticker (std::make_unique<Ticker> (shared))
{
    shared->call = std::move (call);
    ticker->startTimer (intervalMilliseconds);
}

MessageThreadPoll::~MessageThreadPoll()
{
    {
        // Waits for a call under way on the message thread; later ones find the poll closed.
        const juce::ScopedLock sl (shared->lock);
        shared->open = false;
    }

    ticker->stopTimer();

    // The timer thread may already have picked the ticker for its next call: it must outlive that
    // call, so it goes on the message thread. Without a running loop no call can come.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
        || juce::MessageManager::existsAndIsCurrentThread())
        return;

    std::shared_ptr<Ticker> lastOwner (ticker.release());
    juce::MessageManager::callAsync ([lastOwner] {});
}

} // namespace marvoli
