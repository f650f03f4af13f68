#include "PitchShifterBuilder.h"

#include <algorithm>
#include <chrono>

std::shared_ptr<PitchShifterBuilder> PitchShifterBuilder::getShared()
{
    static std::mutex lock;
    static std::weak_ptr<PitchShifterBuilder> current;

    const std::lock_guard<std::mutex> guard (lock);
    auto builder = current.lock();
    if (builder == nullptr)
    {
        builder = std::shared_ptr<PitchShifterBuilder> (new PitchShifterBuilder());
        current = builder;
    }
    return builder;
}

PitchShifterBuilder::PitchShifterBuilder()
    : thread ([this] { run(); })
{
}

PitchShifterBuilder::~PitchShifterBuilder()
{
    stopping.store (true);
    wakeUp.release();
    thread.join();
}

void PitchShifterBuilder::attach (ShifterMailbox& mailbox)
{
    const std::lock_guard<std::mutex> guard (clientsLock);
    clients.push_back (&mailbox);
}

void PitchShifterBuilder::detach (ShifterMailbox& mailbox)
{
    const std::lock_guard<std::mutex> guard (clientsLock);
    clients.erase (std::remove (clients.begin(), clients.end(), &mailbox), clients.end());
}

void PitchShifterBuilder::wake (bool newRequest) noexcept
{
    if (newRequest)
        requestCount.fetch_add (1);

    // At most one outstanding release: the thread looks at every mailbox each time it wakes.
    if (! wakePending.exchange (true))
        wakeUp.release();
}

std::unique_ptr<FastRubberBandPitchShifter> PitchShifterBuilder::build (int sampleRate, float ratio) noexcept
{
    if (sampleRate < lowestSampleRate || sampleRate > highestSampleRate)
        return {};

    try
    {
        return std::make_unique<FastRubberBandPitchShifter> (sampleRate, 2, ratio);
    }
    catch (...)
    {
        return {};
    }
}

void PitchShifterBuilder::run()
{
    for (;;)
    {
        wakeUp.acquire();

        // While a knob is moving every shifter built would be dropped before it is used: wait
        // until the requests have paused (or for a while at most) and build only the last one.
        for (auto waited = std::chrono::milliseconds (0); waited < maximumSettleTime && ! stopping.load(); waited += settleTime)
        {
            const auto before = requestCount.load();
            std::this_thread::sleep_for (settleTime);
            if (requestCount.load() == before)
                break;
        }

        if (stopping.load())
            return;

        wakePending.store (false);
        const std::lock_guard<std::mutex> guard (clientsLock);
        for (auto* mailbox : clients)
        {
            try
            {
                service (*mailbox);
            }
            catch (...)
            {
                // Out of memory: that request stays unanswered and the effect keeps its dry part.
            }
        }
    }
}

void PitchShifterBuilder::service (ShifterMailbox& mailbox)
{
    delete mailbox.retired.exchange (nullptr);

    if (! mailbox.requestPending.exchange (false))
        return;

    // The serial is read before the settings it describes, which the audio thread writes first:
    // a build that raced with a newer request is tagged old and dropped by the audio thread.
    auto delivery = std::make_unique<ShifterMailbox::Delivery>();
    delivery->serial = mailbox.requestSerial.load();
    const auto rate = mailbox.requestedRate.load();
    const auto ratio = mailbox.requestedRatio.load();
    delivery->shifter = build (rate, ratio);

    // Whatever the audio thread has not taken yet is superseded by this build.
    delete mailbox.delivered.exchange (delivery.release());
}
