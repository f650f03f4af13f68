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
    without pitch, it lets the transpositions go. An offline render instead makes what the next block
    wishes for on its own thread, before the block, so that the render is exact and the same every
    time; a real-time block never waits for any of it. */
class TranspositionMaker : private juce::Thread
{
public:
    explicit TranspositionMaker (PlaybackEngine& engine);
    ~TranspositionMaker() override;

    /** Makes everything the engine's wishes ask for now, on the calling thread (an offline render's,
        between blocks), after any transposition the thread of its own is working on. */
    void makeWantedNow();

    /** How often the thread looks at the wishes. */
    static constexpr int pollMilliseconds = 20;

private:
    void run() override;

    /** A transposition made in the pass under way, for another slot that plays the same audio (a
        sound loaded into several slots is transposed once). */
    struct Made
    {
        std::shared_ptr<const juce::AudioBuffer<float>> source;
        double rate = 0.0;
        float semitones = 0.0f;
        juce::AudioBuffer<float> result;
    };

    /** One pass over the wishes; false when it stopped early because the maker is closing. */
    bool makeWanted();
    void makeVariation (int v, float semitones, std::vector<Made>& madeThisPass);
    static const Made* findMade (const std::vector<Made>& made, const PlaybackEngine::PlayedTake& played,
                                 float semitones);

    PlaybackEngine& engine;
    // One pass at a time, the thread's or an offline render's.
    std::mutex pass;
    std::atomic<bool> closing { false };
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
