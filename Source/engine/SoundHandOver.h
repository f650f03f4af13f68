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
    block. A writer may share the audio with readers on other threads (a save): the audio never
    changes once published, and the last holder frees it. The sound carries the rate it is at, so the audio thread reads both from one address. A
    change count tells the audio thread that the sound was replaced, so that it can stop what it was
    playing of the old one. */
class PublishedSound
{
public:
    using Buffer = juce::AudioBuffer<float>;

    /** A sound and the rate it is at (0: the session's, until that is known). */
    struct Sound
    {
        Buffer audio;
        double rate = 0.0;
        /** For a take transposed ahead of time: its semitones, and the audio it was made from (the
            take's or its session copy's, as published), which the audio thread checks it plays. */
        float transposition = 0.0f;
        const Buffer* madeFrom = nullptr;
        /** Shares not yet let go of. A writer that finds none (with an acquiring load) knows that
            every reader is done with the audio: each one's release comes after its last read. */
        std::atomic<int> readers { 0 };
    };

    /** Writer: publishes `fresh` (null empties it) and returns the previous sound, which the audio
        thread may still be reading until the caller has waited for the block in progress. */
    std::shared_ptr<Sound> publish (std::shared_ptr<Sound> fresh) noexcept
    {
        live.store (fresh.get(), std::memory_order_seq_cst);
        changes.fetch_add (1, std::memory_order_release);
        std::swap (owned, fresh);
        return fresh;
    }

    /** Writer side: the sound as published last (empty when none) and its rate (0 when none). */
    const Buffer& get() const noexcept { return owned != nullptr ? owned->audio : empty(); }
    double getRate() const noexcept { return owned != nullptr ? owned->rate : 0.0; }
    bool isLoaded() const noexcept { return owned != nullptr; }

    /** Writer side: the published audio, kept alive for as long as the caller holds it. The share
        counts itself among the sound's readers until its last copy goes. */
    std::shared_ptr<const Buffer> share() const
    {
        if (owned == nullptr)
            return nullptr;
        owned->readers.fetch_add (1, std::memory_order_relaxed);
        return { &owned->audio,
                 [keep = owned] (const Buffer*) { keep->readers.fetch_sub (1, std::memory_order_release); } };
    }

    /** Writer side: names the published sound (null when none) without keeping it alive: the same
        for every share of one sound, and never the name of a later one. */
    std::weak_ptr<const void> identity() const noexcept { return owned; }

    /** Writer, only while no block runs: gives the published sound its rate once that is known. */
    void setRateWhileStopped (double rate) noexcept
    {
        if (owned != nullptr)
            owned->rate = rate;
    }

    /** Audio thread: the sound to play in this block, or null. */
    const Sound* read() const noexcept { return live.load (std::memory_order_seq_cst); }
    std::uint32_t getChangeCount() const noexcept { return changes.load (std::memory_order_acquire); }

private:
    static const Buffer& empty() noexcept
    {
        static const Buffer none;
        return none;
    }

    std::shared_ptr<Sound> owned;
    std::atomic<const Sound*> live { nullptr };
    std::atomic<std::uint32_t> changes { 0 };
};

} // namespace marvoli
