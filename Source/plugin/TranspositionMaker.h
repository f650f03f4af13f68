#pragma once

#include "engine/PlaybackEngine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace marvoli
{

/** Keeps each variation's takes transposed ahead of time at the pitch its variation rests at, so
    that the pitch stage plays them instead of its real-time shifter.

    A thread of its own looks at the engine's wishes a few dozen times a second: for a variation
    whose pitch rests, it transposes every take that has no transposition at that pitch yet and hands
    it to the engine (which refuses it if the take changed meanwhile); for a variation that rests
    without pitch, it lets the transpositions go. A sound found in several slots is transposed once.
    An offline render instead makes what the next block wishes for before the block, on its own
    thread and on helper threads (one per processor), so that the render is exact and the same every
    time; a real-time block never waits for any of it. */
class TranspositionMaker : private juce::Thread
{
public:
    explicit TranspositionMaker (PlaybackEngine& engine);
    ~TranspositionMaker() override;

    /** Makes everything the engine's wishes ask for now, on the calling thread (an offline render's,
        between blocks) helped by the maker's pool, after any pass the thread of its own is making. */
    void makeWantedNow();

    /** How often the thread looks at the wishes. */
    static constexpr int pollMilliseconds = 20;

private:
    /** One slot to transpose, and what came of it. Slots that play the same audio share the first
        one's work (`sameAs`). */
    struct Job
    {
        int v = 0, k = 0;
        float semitones = 0.0f;
        PlaybackEngine::PlayedTake played;
        int sameAs = -1;
        juce::AudioBuffer<float> result;
    };

    void run() override;

    /** One pass over the wishes, its transpositions made one after another or, `inParallel`, on the
        pool as well. */
    void makeWanted (bool inParallel);
    std::vector<Job> collectJobs();
    void transpose (Job& job);
    void install (std::vector<Job>& jobs);
    static bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

    PlaybackEngine& engine;
    // One pass at a time, the thread's or an offline render's.
    std::mutex pass;
    std::atomic<bool> closing { false };
    std::unique_ptr<juce::ThreadPool> pool; // an offline render's helpers, made on its first use
    // A take the library could not transpose is not tried again at the same pitch until it changes.
    struct Failure
    {
        std::uint32_t changes = 0;
        float semitones = 0.0f;
        bool failed = false;
    };
    Failure failures[numVariations][numSlots];

    JUCE_DECLARE_NON_COPYABLE (TranspositionMaker)
};

} // namespace marvoli
