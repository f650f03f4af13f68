#pragma once

#include "PreparedSample.h"
#include "engine/Counts.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace marvoli
{
/** Loads sounds from files without holding up the message thread.

    A load decodes the file and makes its stored form on a background thread, then, back on the
    message thread, tells the listeners (the open window, if any) and installs the sound. Each
    target (the main sample or one slot) keeps only its newest load: an older one still decoding
    is dropped when it ends. The loader belongs to the processor, so closing the window leaves a
    load running to its end; destroying the loader waits for the decode in progress and drops
    whatever had not yet reached the message thread. */
class SampleLoader
{
public:
    static constexpr int mainSampleTarget = -1;
    static constexpr int numTargets = 1 + numVariations * numSlots;
    static constexpr int slotTarget (int variation, int slot) noexcept { return variation * numSlots + slot; }

    /** Runs on the background thread; must touch nothing but the file. Returns nothing when the
        file gives no sound, with a sentence for the user in `refusal`. */
    using Prepare = std::function<std::optional<PreparedSample> (int target, const juce::File&, juce::String& refusal)>;

    /** Runs on the message thread and takes the sound; what it leaves in the argument (the
        previous sound) is freed on the background thread. */
    using Install = std::function<void (int target, PreparedSample&)>;

    struct Listener
    {
        virtual ~Listener() = default;

        /** A load ended on the message thread, just before its sound is installed. `sample` is the
            new sound, valid during the call, or null when the file could not be read. */
        virtual void sampleLoadFinished (int target, const juce::File& file, const PreparedSample* sample) = 0;

        /** A load ended without a sound, just before sampleLoadFinished tells the same with a null
            sample: `reason` says why in a sentence for the user (a file no format reads, a sound too
            large for the machine's memory, ...). Message thread. */
        virtual void sampleLoadRefused (int target, const juce::File& file, const juce::String& reason)
        {
            juce::ignoreUnused (target, file, reason);
        }

        /** The sound of a load that sampleLoadFinished announced is now installed (message thread):
            what the processor holds for the target is the new sound. */
        virtual void sampleLoadInstalled (int target, const juce::File& file) { juce::ignoreUnused (target, file); }

        /** A pending load for the target was dropped by a newer action on it (message thread). */
        virtual void sampleLoadAbandoned (int target) { juce::ignoreUnused (target); }
    };

    SampleLoader (Prepare prepare, Install install);
    ~SampleLoader();

    /** Starts loading a file into a target (message thread). */
    void load (int target, const juce::File& file);

    /** True while the newest load for the target has not ended. */
    bool isLoading (int target) const;

    /** Drops the target's pending load, if any, because something newer acted on the target (a
        clear, a paste, a load of another kind): it never installs, and the listeners hear that it
        was abandoned on the message thread. Any thread but the audio thread. */
    void abandon (int target);

    /** Drops every pending load (a restored project replaces every target). Any thread. */
    void abandonAll();

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    struct Channel;

    void decode (int target, juce::uint64 generation, const juce::File& file);
    void finish (int target, juce::uint64 generation, const juce::File& file, std::optional<PreparedSample>& result,
                 const juce::String& refusal);
    void releaseOnWorker (std::shared_ptr<PreparedSample> spent);
    bool isNewest (int target, juce::uint64 generation) const noexcept;
    static int slotIndex (int target) noexcept { return target + 1; }

    Prepare prepare;
    Install install;
    std::shared_ptr<Channel> channel;
    void notifyAbandoned (int target);

    // Every load and every abandonment takes a new generation; a target is loading while its newest
    // generation has not finished. Written by the message thread and, for an abandonment, a host's.
    std::array<std::atomic<juce::uint64>, numTargets> newestGeneration {};
    std::array<std::atomic<juce::uint64>, numTargets> finishedGeneration {};
    std::atomic<juce::uint64> nextGeneration { 0 };
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<juce::ThreadPool> worker;

    JUCE_DECLARE_NON_COPYABLE (SampleLoader)
};
} // namespace marvoli
