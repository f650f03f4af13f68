#include "SampleLoader.h"

#include <new>

namespace marvoli
{
// What a posted result holds instead of the loader: destroying the loader (on whatever thread the
// host destroys the processor) clears `owner`, and the lock makes that wait for a result being
// delivered on the message thread.
struct SampleLoader::Channel
{
    juce::CriticalSection lock;
    SampleLoader* owner = nullptr;
};

SampleLoader::SampleLoader (Prepare p, Install i)
    : prepare (std::move (p)),
      install (std::move (i)),
      channel (std::make_shared<Channel>())
{
    channel->owner = this;
}

SampleLoader::~SampleLoader()
{
    {
        const juce::ScopedLock sl (channel->lock);
        channel->owner = nullptr;
    }

    // A decode cannot be interrupted; its result then finds the channel closed.
    if (worker != nullptr)
        worker->removeAllJobs (true, -1);
}

bool SampleLoader::isNewest (int target, juce::uint64 generation) const noexcept
{
    return newestGeneration[(size_t) slotIndex (target)].load() == generation;
}

bool SampleLoader::isLoading (int target) const
{
    if (! juce::isPositiveAndBelow (slotIndex (target), numTargets))
        return false;

    const auto index = (size_t) slotIndex (target);
    return newestGeneration[index].load() != finishedGeneration[index].load();
}

void SampleLoader::abandon (int target)
{
    if (! isLoading (target))
        return;

    // A generation no decode has: the pending one finds itself superseded and installs nothing.
    const auto index = (size_t) slotIndex (target);
    const auto generation = ++nextGeneration;
    newestGeneration[index] = generation;
    finishedGeneration[index] = generation;
    notifyAbandoned (target);
}

void SampleLoader::abandonAll()
{
    abandon (mainSampleTarget);
    for (int target = 0; target < numVariations * numSlots; ++target)
        abandon (target);
}

void SampleLoader::notifyAbandoned (int target)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        listeners.call ([target] (Listener& l) { l.sampleLoadAbandoned (target); });
        return;
    }

    juce::MessageManager::callAsync (
        [channel = channel, target]
        {
            const juce::ScopedLock sl (channel->lock);
            if (channel->owner != nullptr)
                channel->owner->listeners.call ([target] (Listener& l) { l.sampleLoadAbandoned (target); });
        });
}

void SampleLoader::load (int target, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (slotIndex (target), numTargets))
        return;

    const auto generation = ++nextGeneration;
    newestGeneration[(size_t) slotIndex (target)] = generation;

    if (worker == nullptr)
        worker = std::make_unique<juce::ThreadPool> (1, 0, juce::Thread::Priority::low);

    worker->addJob ([this, target, generation, file] { decode (target, generation, file); });
}

void SampleLoader::decode (int target, juce::uint64 generation, const juce::File& file)
{
    if (! isNewest (target, generation))
        return; // a newer load for the same target came before this one started

    auto result = std::make_shared<std::optional<PreparedSample>>();
    juce::String refusal;
    try
    {
        *result = prepare (target, file, refusal);
    }
    catch (const std::bad_alloc&)
    {
        result->reset();
        refusal = "The computer ran out of memory while reading the sound.";
    }
    if (! *result && refusal.isEmpty())
        refusal = "The file could not be read.";

    if (! isNewest (target, generation))
        return; // superseded while decoding: the sound is freed here, off the message thread

    juce::MessageManager::callAsync (
        [channel = channel, target, generation, file, result, refusal]
        {
            const juce::ScopedLock sl (channel->lock);
            if (channel->owner != nullptr)
                channel->owner->finish (target, generation, file, *result, refusal);
        });
}

void SampleLoader::finish (int target, juce::uint64 generation, const juce::File& file,
                           std::optional<PreparedSample>& result, const juce::String& refusal)
{
    if (! isNewest (target, generation))
        return;

    finishedGeneration[(size_t) slotIndex (target)] = generation;
    if (! result)
        listeners.call ([&] (Listener& l) { l.sampleLoadRefused (target, file, refusal); });
    listeners.call ([&] (Listener& l) { l.sampleLoadFinished (target, file, result ? &*result : nullptr); });

    if (! result)
        return;

    install (target, *result);
    listeners.call ([&] (Listener& l) { l.sampleLoadInstalled (target, file); });
    releaseOnWorker (std::make_shared<PreparedSample> (std::move (*result)));
    result.reset();
}

void SampleLoader::releaseOnWorker (std::shared_ptr<PreparedSample> spent)
{
    // The replaced sound can be hundreds of megabytes; giving it back to the system is not the
    // message thread's job.
    worker->addJob ([spent]() mutable { spent.reset(); });
}
} // namespace marvoli
