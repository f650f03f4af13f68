#pragma once

#include "Counts.h"
#include "SoundHandOver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace marvoli
{

/** The sounds the engine plays: the main sample and, for each of the 8 × 3 slots, its take and the
    take's copy at the session's rate, with their hand-over between threads.

    Writers (any thread but the audio thread; one at a time, under the bank's lock) publish a new
    sound's address atomically and, if a block is running, wait for that block to end before they
    give the replaced sound back to the caller, to be freed there. The audio thread reads each
    sound's address once per block, between `enterBlock` and `leaveBlock`, and never waits.

    Rates: every sound carries the rate it was recorded at. A take plays as it is where that is the
    session's rate, otherwise as its copy at the session's rate; a take with neither stays silent. A
    rate of 0 means "the session's": such a sound takes the session's rate once that is known. */
class SoundBank
{
public:
    /** A take converted to the session's rate, played in place of one recorded at another rate. */
    struct SessionCopy
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0; // the session rate it was made for
    };

    /** A take transposed ahead of time for its variation's pitch stage: the audio the slot plays at
        the session's rate, shifted by `semitones`, sample for sample in line with it. */
    struct TransposedTake
    {
        juce::AudioBuffer<float> audio;
        float semitones = 0.0f;
        double rate = 0.0; // the session rate of the audio it was made from
    };

    /** What a transposer reads of a slot: the audio the slot plays at the session's rate (null when
        it plays nothing), that rate, the slot's change count to hand back with the transposition, and
        the transposition the slot holds now, if any. */
    struct PlayedTake
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
        double rate = 0.0;
        std::uint32_t changes = 0;
        std::optional<float> transposition;
    };

    /** One slot's take as a restore brings it. */
    struct RestoredTake
    {
        std::optional<juce::AudioBuffer<float>> audio; // none: the slot is emptied
        double rate = 0.0; // 0: the session's
        SessionCopy copy; // where the take's rate is not the session's
    };

    /** Everything a restored project replaces at once. */
    struct RestoredSounds
    {
        std::optional<juce::AudioBuffer<float>> mainSample; // none: the main sample is emptied
        double mainSampleRate = 0.0; // 0: the session's
        RestoredTake takes[numVariations][numSlots];
        std::optional<int> triggerCount; // none: the count is kept
    };

    /** A sound as it plays, shared with a reader on another thread, and the rate it is at. */
    struct SharedSound
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // null: none
        double rate = 0.0;
        std::weak_ptr<const void> identity; // the same for every share of one sound, never reused
    };

    struct SharedSounds
    {
        SharedSound main;
        SharedSound slots[numVariations][numSlots];
    };

    //==============================================================================
    // Writers (any thread but the audio thread)

    /** Makes `sound`, recorded at `soundRate`, the main sample. Afterwards `sound` holds the previous
        main sample (empty while a reader of `share` still holds it). */
    void installMainSample (juce::AudioBuffer<float>& sound, double soundRate);

    /** Makes `sound` the take of slot k of variation v, with `copy` (when given) as what plays in
        its place and `transposed` (when given) as what it plays transposed ahead of time. Afterwards
        `sound`, `copy` and `transposed` hold the slot's previous ones. */
    void installTake (int v, int k, juce::AudioBuffer<float>& sound, double soundRate, SessionCopy* copy,
                      TransposedTake* transposed = nullptr);

    /** Gives slot k of variation v a new session-rate copy of its take. Afterwards `copy` holds the
        previous copy. */
    void installSessionCopy (int v, int k, SessionCopy& copy);

    /** What slot k of variation v plays now, shared for a transposer on another thread. */
    PlayedTake sharePlayedTake (int v, int k) const;

    /** Gives slot k of variation v `copy` as its transposition, unless the slot changed since
        `changesWhenRead` (its sharePlayedTake) or the session's rate is not the copy's: then nothing
        changes and false is returned. Afterwards `copy` holds the previous transposition (or the
        refused copy), to be freed by the caller. */
    bool installTransposedTake (int v, int k, TransposedTake& copy, std::uint32_t changesWhenRead);

    /** True when slot k of variation v has a take and no transposition at `semitones`. */
    bool needsTransposition (int v, int k, float semitones) const;

    /** Lets go of the transpositions of variation v (its pitch no longer in use). */
    void dropTransposedTakes (int v);

    /** The bytes the transposed takes hold now. */
    std::int64_t getTransposedBytes() const;

    /** True when slot k of variation v holds a take at another rate than the session's and no copy
        at the session's rate. */
    bool needsSessionCopy (int v, int k) const noexcept;

    /** Empties slot k of variation v; its previous take is returned. */
    juce::AudioBuffer<float> clearTake (int v, int k);

    /** Installs a restored project's sounds at once. Afterwards `restored` holds what was replaced. */
    void installRestored (RestoredSounds& restored);

    /** Every sound and its rate as of now, for a reader on any thread but the audio thread: the
        audio stays as it is for as long as it is held, and its last holder frees it. */
    SharedSounds share() const;

    /** Sets the session's rate (while no block runs): sounds given as "the session's" take it, and
        copies made for another rate go. */
    void setSessionRate (double rate);

    /** True when variation v holds a take of at least one sample (a writer, or while no block runs). */
    bool variationHasTakes (int v) const noexcept;

    // What a writer reads of the sounds it handed over.
    bool hasMainSample() const noexcept { return mainSound.isLoaded(); }
    const juce::AudioBuffer<float>& getMainSample() const noexcept { return mainSound.get(); }
    const juce::AudioBuffer<float>& getTake (int v, int k) const noexcept { return takes[v][k].sound.get(); }
    /** The rates sounds were recorded at (0 until a sound given as "the session's" learns it). */
    double getMainSampleRate() const noexcept { return mainSound.getRate(); }
    double getTakeRate (int v, int k) const noexcept { return takes[v][k].sound.getRate(); }
    /** The rate the session was last prepared at (0 before); any thread. */
    double getSessionRate() const noexcept { return sessionRate.load (std::memory_order_relaxed); }

    //==============================================================================
    // The audio thread

    /** Around every block: writers wait for the block in progress before they free anything. */
    void enterBlock() noexcept { blockEpoch.enterBlock(); }
    void leaveBlock() noexcept { blockEpoch.leaveBlock(); }

    /** The main sample to play in this block, or null. */
    const PublishedSound::Sound* readMainSample() const noexcept { return mainSound.read(); }

    /** What slot k of variation v plays in this block: its take, its copy at the session's rate, or
        null. */
    const juce::AudioBuffer<float>* readTake (int v, int k) const noexcept
    {
        // A take at the session's rate plays itself; another plays its copy at the session's rate,
        // and without one it stays silent.
        const auto& take = takes[v][k];
        const auto* sound = take.sound.read();
        if (sound == nullptr)
            return nullptr;

        const double session = sessionRate.load (std::memory_order_relaxed);
        if (sound->rate <= 0.0 || session <= 0.0 || sound->rate == session)
            return &sound->audio;

        const auto* copy = take.sessionCopy.read();
        return copy != nullptr && copy->rate == session ? &copy->audio : nullptr;
    }

    /** Slot k of variation v transposed ahead of time (its `transposition` in semitones) for this
        block, or null when it has none at the session's rate. */
    const PublishedSound::Sound* readTransposedTake (int v, int k) const noexcept
    {
        const auto* copy = takes[v][k].transposed.read();
        const double session = sessionRate.load (std::memory_order_relaxed);
        return copy != nullptr && copy->rate == session ? copy : nullptr;
    }

    /** Grows whenever the slot's take or copy is replaced. */
    std::uint32_t getTakeChangeCount (int v, int k) const noexcept
    {
        return takes[v][k].sound.getChangeCount() + takes[v][k].sessionCopy.getChangeCount();
    }

private:
    /** One slot's take, its copy at the session's rate where the take's own rate differs, and what
        it plays transposed ahead of time for its variation's pitch. A new take or copy lets go of
        the transposition, which was made from what they replace. */
    struct Take
    {
        PublishedSound sound;
        PublishedSound sessionCopy;
        PublishedSound transposed;
    };

    // Under the writers' lock: unpublishes the slot's transposition; the caller frees it after the
    // block in progress.
    static std::shared_ptr<PublishedSound::Sound> unpublishTransposed (Take& take);

    double withSessionRate (double soundRate) const noexcept;

    // Writers take this lock among themselves (the audio thread never does), publish, and wait for
    // the block in progress before they free what they replaced.
    mutable std::mutex writerLock;
    BlockEpoch blockEpoch;
    PublishedSound mainSound;
    Take takes[numVariations][numSlots];
    // Set while no block runs and read by every thread.
    std::atomic<double> sessionRate { 0.0 };
};

} // namespace marvoli
