#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace marvoli
{

/** Tells a thread that replaces what the audio thread reads when the audio thread can no longer be
    reading the old value. The audio thread counts every block it starts and ends (a count that is
    odd while a block runs); a writer that has published a new value waits, if a block is running,
    until that block is over. The audio thread never waits; a writer waits at most one block. */
class BlockEpoch
{
public:
    /** Audio thread, at the start and the end of every block. */
    void enterBlock() noexcept { count.fetch_add (1, std::memory_order_seq_cst); }
    void leaveBlock() noexcept { count.fetch_add (1, std::memory_order_seq_cst); }

    /** Writer, after publishing: returns once no block that may have read the old value still runs. */
    void waitForBlockInProgress() const noexcept
    {
        const auto seen = count.load (std::memory_order_seq_cst);
        if ((seen & 1) == 0)
            return; // no block runs: every later block reads what was published

        while (count.load (std::memory_order_seq_cst) == seen)
            std::this_thread::yield();
    }

private:
    std::atomic<std::uint64_t> count { 0 };
};

/** One sound the audio thread plays and other threads replace. Writers (one at a time) own the
    sound and publish its address by an atomic store; the audio thread reads the address once per
    block. A change count tells the audio thread that the sound was replaced, so that it can stop
    what it was playing of the old one. */
class PublishedSound
{
public:
    using Buffer = juce::AudioBuffer<float>;

    /** Writer: publishes `fresh` (null empties it) and returns the previous sound, which the audio
        thread may still be reading until the caller has waited for the block in progress. */
    std::unique_ptr<Buffer> publish (std::unique_ptr<Buffer> fresh) noexcept
    {
        live.store (fresh.get(), std::memory_order_seq_cst);
        changes.fetch_add (1, std::memory_order_release);
        std::swap (owned, fresh);
        return fresh;
    }

    /** Writer side: the sound as published last (empty when none). */
    const Buffer& get() const noexcept { return owned != nullptr ? *owned : empty(); }
    bool isLoaded() const noexcept { return owned != nullptr; }

    /** Audio thread: the sound to play in this block, or null. */
    const Buffer* read() const noexcept { return live.load (std::memory_order_seq_cst); }
    std::uint32_t getChangeCount() const noexcept { return changes.load (std::memory_order_acquire); }

private:
    static const Buffer& empty() noexcept
    {
        static const Buffer none;
        return none;
    }

    std::unique_ptr<Buffer> owned;
    std::atomic<const Buffer*> live { nullptr };
    std::atomic<std::uint32_t> changes { 0 };
};

} // namespace marvoli
