#pragma once

#include "Parameters.h"
#include "PreparedSample.h"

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

    /** Runs on the background thread; must touch nothing but the file. */
    using Prepare = std::function<std::optional<PreparedSample> (int target, const juce::File&)>;

    /** Runs on the message thread and takes the sound; what it leaves in the argument (the
        previous sound) is freed on the background thread. */
    using Install = std::function<void (int target, PreparedSample&)>;

    struct Listener
    {
        virtual ~Listener() = default;

        /** A load ended on the message thread, just before its sound is installed. `sample` is the
            new sound, valid during the call, or null when the file could not be read. */
        virtual void sampleLoadFinished (int target, const juce::File& file, const PreparedSample* sample) = 0;
    };

    SampleLoader (Prepare prepare, Install install);
    ~SampleLoader();

    /** Starts loading a file into a target (message thread). */
    void load (int target, const juce::File& file);

    /** True while the newest load for the target has not ended (message thread). */
    bool isLoading (int target) const;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    struct Channel;

    void decode (int target, juce::uint64 generation, const juce::File& file);
    void finish (int target, juce::uint64 generation, const juce::File& file, std::optional<PreparedSample>& result);
    void releaseOnWorker (std::shared_ptr<PreparedSample> spent);
    bool isNewest (int target, juce::uint64 generation) const noexcept;
    static int slotIndex (int target) noexcept { return target + 1; }

    Prepare prepare;
    Install install;
    std::shared_ptr<Channel> channel;
    std::array<std::atomic<juce::uint64>, numTargets> newestGeneration {};
    std::array<juce::uint64, numTargets> finishedGeneration {};
    juce::uint64 nextGeneration = 0;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<juce::ThreadPool> worker;

    JUCE_DECLARE_NON_COPYABLE (SampleLoader)
};
} // namespace marvoli
