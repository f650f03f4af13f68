#include "MessageThreadPoll.h"

namespace marvoli
{

class MessageThreadPoll::Ticker final : public juce::Timer
{
public:
    Ticker (std::shared_ptr<WindowNewsChannel> c, std::function<void()> f)
        : channel (std::move (c)),
          call (std::move (f))
    {
    }

    void timerCallback() override { channel->run (call); }

private:
    std::shared_ptr<WindowNewsChannel> channel;
    std::function<void()> call;
};

MessageThreadPoll::MessageThreadPoll (std::shared_ptr<WindowNewsChannel> channel, int intervalMilliseconds,
                                      std::function<void()> call)
    : ticker (std::make_unique<Ticker> (std::move (channel), std::move (call)))
{
    ticker->startTimer (intervalMilliseconds);
}

MessageThreadPoll::~MessageThreadPoll()
{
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
