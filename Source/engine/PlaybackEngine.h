#pragma once

#include "Counts.h"
#include "EngineParameters.h"
#include "MainSampleVoice.h"
#include "NoteEventCarry.h"
#include "PatternView.h"
#include "ReleaseCurve.h"
#include "SoundBank.h"
#include "dsp/AlignmentDelay.h"
#include "dsp/BandLimitedInterpolator.h"
#include "dsp/EffectRack.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace marvoli
{

/** Where a note becomes sound. Every note-on retriggers the main sample at the note's speed and
    steps the pattern; the pad it lands on names the variation whose takes restart through that
    variation's effect rack.

    Latency: the pitch shifters' output comes their latency late. While a variation can sound
    pitched (effects on and some pitch mix above 0) every path waits that long (the main sample, each
    variation's dry signal, the shifted signal, and the echo, space, chorus and warmth after them
    act on the aligned sum), so that all of it sounds together; otherwise nothing waits and the
    latency is 0. `prepare` takes the latency the parameters ask for at once; while blocks run, a
    change waits for a block that starts with nothing sounding or on its way (no main note, no
    variation playing or ringing, every delay line silent), and is taken there, before that block's
    notes, so no sound is ever cut, repeated or heard at two delays. The latency in effect is
    published for the owner to tell the host.

    Edges: the block is played in pieces between its note events, so that every note starts and
    every note-off acts at its own sample, whatever the host's block size. A sound that is stopped
    or restarted (a note-off, a new note, a rewind) fades out over `ReleaseCurve::seconds` from
    that sample, in a release voice of its own sized in advance, while a new start sounds at once
    at full level beside it. A sound that reaches its last sample ends as recorded.

    Threads: `process` runs on the audio thread and never waits, allocates or calls the system.
    Sounds are handed over from other threads (install, clear, restore): each publishes the new
    sound's address atomically and, if a block is running, waits for that block to end before it
    hands the replaced sound back to the caller, to be freed there. A rewind and a restore's
    counts are requests the audio thread takes at the start of its next block; what a note played
    is published in atomics for the window to read. `prepare` runs on a host thread while no block
    is processed.

    Rates: the main sample is kept at its own rate and read through a band-limited interpolator at
    its note's step times its rate over the session's. A take plays as a copy, so it must be at the
    session's rate: where its own rate differs, its owner converts it (off the audio thread) and
    hands the copy over beside it (with the take, or after `prepare` from the preparing thread);
    a take with neither stays silent, and `prepare` drops copies made for another rate. Every rate
    travels inside the sound it belongs to, published the same way, so the audio thread reads a
    sound and its rate from one address. A rate of 0 means "the session's": such a sound takes the
    session's rate as its own once that is known. */
class PlaybackEngine
{
public:
    /** Reads its levels and every rack's effect values from `parameters` (bound once, before audio
        runs). */
    explicit PlaybackEngine (const EngineParameters& parameters);

    /** Sizes the work buffers and prepares the racks; playing sounds and counts are kept. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** How late everything sounds after its note now: 0, or the pitch stage's latency while a
        variation can sound pitched (any thread). */
    int getLatencySamples() const noexcept { return latencySamples.load (std::memory_order_acquire); }

    /** The pitch stage's latency at the prepared rate (at most half a second): the latency the
        engine plays with while pitch is in use. */
    int getPitchLatencySamples() const noexcept { return pitchLatency.load (std::memory_order_relaxed); }

    /** The latency the parameters ask for now: the pitch stage's when effects are on and some
        variation's pitch mix is above 0, else 0 (any thread). */
    int getWantedLatencySamples() const noexcept;

    /** The latency the next block plays with: the one the parameters ask for while nothing sounds
        (the block takes it before its notes), else the one in effect (any thread). A host learns
        it before that block, so that it can pre-roll the first note by it. */
    int getLatencyOfNextBlock() const noexcept;

    /** Where each variation plays: null keeps it in the block's mix; a buffer (at least as long as
        the block) makes it the variation's own output, which gets the variation after its rack, its
        slot volumes and the "mix" and "output" levels, at the same latency as the block, and the
        block no longer hears it. A mono block's variation fills every channel of its output. */
    using VariationOutputs = std::array<juce::AudioBuffer<float>*, numVariations>;

    /** Replaces the block (and every output in `outputs`) with what its notes play. Blocks longer
        than the prepared size are played in prepared-size pieces; an engine never prepared stays
        silent. The MIDI is left as it came. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const VariationOutputs& outputs = {});

    //==============================================================================
    // Hand-overs (any thread but the audio thread)

    /** Fades every variation and the main sample out from the start of the next block, zeroes the
        trigger count and returns the pattern to its start. */
    void rewind();

    /** Makes `sound`, recorded at `soundRate`, the main sample; a note that is playing goes on at
        its position in the new sound. Afterwards `sound` holds the previous main sample (empty
        while a reader of `shareSounds` still holds it). */
    void installMainSample (juce::AudioBuffer<float>& sound, double soundRate = 0.0)
    {
        sounds.installMainSample (sound, soundRate);
    }

    using SessionCopy = SoundBank::SessionCopy;
    using TransposedTake = SoundBank::TransposedTake;
    using RestoredSounds = SoundBank::RestoredSounds;
    using SharedSound = SoundBank::SharedSound;
    using SharedSounds = SoundBank::SharedSounds;

    /** Makes `sound`, recorded at `soundRate`, the take of slot k of variation v (both from 0),
        stopped until its variation plays again, with `copy` (when given) as what plays in its place.
        Afterwards `sound` and `copy` hold the slot's previous take and copy. Slots outside the
        8 × 3 are refused. */
    void installSlot (int v, int k, juce::AudioBuffer<float>& sound, double soundRate = 0.0,
                      SessionCopy* copy = nullptr, TransposedTake* transposed = nullptr);

    /** Builds variation v's pitch shifter and echo lines if they are not built yet, so that a take
        about to be handed over finds them ready (a variation gets them with its first take, which
        does the same; this lets the thread that prepares the take pay for them instead). */
    void equipRack (int v);

    /** Gives slot k of variation v a new session-rate copy of its take, which plays from its
        variation's next note. Afterwards `copy` holds the previous copy. */
    void installSessionCopy (int v, int k, SessionCopy& copy) { sounds.installSessionCopy (v, k, copy); }

    /** True when slot k of variation v holds a take at another rate than the session's and no copy
        at the session's rate: it stays silent until one is installed (the thread that hands over). */
    bool slotNeedsSessionCopy (int v, int k) const noexcept { return sounds.needsSessionCopy (v, k); }

    //==============================================================================
    // Takes transposed ahead of time (a transposer's thread, any but the audio thread)

    /** What variation v's pitch asks of its takes transposed ahead of time, as of the last block:
        nothing yet while the pitch moves (or rested less than `transpositionRestSeconds`), none
        while the variation plays without pitch, or its takes at `semitones`. */
    struct TranspositionWish
    {
        enum class Kind
        {
            unsettled,
            none,
            pitched
        };
        Kind kind = Kind::unsettled;
        float semitones = 0.0f;
    };
    TranspositionWish getWantedTransposition (int v) const noexcept;

    /** How long a pitch must rest before its takes are transposed ahead of time: long enough that a
        hand turning the knob (or automation on the move) does not start a transposition at every
        pause, short enough that the shifter's smear goes soon after the hand lets go. */
    static constexpr double transpositionRestSeconds = 0.25;

    /** Works out the wishes for the block about to be played (audio thread, before `process`; the
        block does it too). An offline render calls it, then makes what is wished, before its block. */
    void updateWantedTranspositions() noexcept;

    using PlayedTake = SoundBank::PlayedTake;
    PlayedTake sharePlayedTake (int v, int k) const { return sounds.sharePlayedTake (v, k); }
    bool installTransposedTake (int v, int k, TransposedTake& copy, std::uint32_t changesWhenRead)
    {
        return sounds.installTransposedTake (v, k, copy, changesWhenRead);
    }
    void dropTransposedTakes (int v) { sounds.dropTransposedTakes (v); }
    bool slotNeedsTransposition (int v, int k, float semitones) const
    {
        return sounds.needsTransposition (v, k, semitones);
    }
    std::int64_t getTransposedBytes() const { return sounds.getTransposedBytes(); }

    /** The band-limited interpolator the main sample is read through (high unless told). */
    void setMainSampleQuality (dsp::BandLimitedInterpolator::Quality quality) noexcept;

    /** Empties slot k of variation v; its previous take is returned. */
    juce::AudioBuffer<float> clearSlot (int v, int k) { return sounds.clearTake (v, k); }

    /** Installs a restored project's sounds and count between two blocks and starts the pattern again
        from its first step. Afterwards `restored` holds what was replaced. */
    void installRestored (RestoredSounds& restored);

    /** Every sound and its rate as of now, for a reader on any thread but the audio thread (a save):
        the audio stays as it is for as long as it is held, whatever replaces it meanwhile, and its
        last holder frees it. Waits only for a hand-over in progress. */
    SharedSounds shareSounds() const { return sounds.share(); }

    /** The pattern the notes step through. Its owner writes it (never the audio thread); the audio
        thread reads it. */
    PatternView& getPatternView() noexcept { return patternView; }

    //==============================================================================
    // What a window or a test may read (any thread; the sounds on the thread that hands them over)

    int getTriggerCount() const noexcept { return triggerCount.load (std::memory_order_relaxed); }

    /** What the last note played, published by the audio thread: its pattern step, its variation
        (-1 when its pad names none) and a number that grows with every note. */
    struct Trigger
    {
        int step = 0;
        int variation = -1;
        std::uint32_t serial = 0;
    };
    Trigger getLastTrigger() const noexcept;
    bool isVariationActive (int v) const noexcept;
    bool isRowEnabled (int row) const noexcept { return patternView.isRowEnabled (row); }
    /** The step the last note played (0 before any note, -1 after a rewind). */
    int getCurrentStep() const noexcept { return currentStep.load (std::memory_order_relaxed); }
    bool hasMainSample() const noexcept { return sounds.hasMainSample(); }
    const juce::AudioBuffer<float>& getMainSample() const noexcept { return sounds.getMainSample(); }
    const juce::AudioBuffer<float>& getSlotSound (int v, int k) const noexcept { return sounds.getTake (v, k); }
    /** The rates sounds were recorded at (0 until a sound given as "the session's" learns it). */
    double getMainSampleRate() const noexcept { return sounds.getMainSampleRate(); }
    double getSlotRate (int v, int k) const noexcept { return sounds.getTakeRate (v, k); }
    /** The rate the engine was prepared at (0 before). */
    double getSessionRate() const noexcept { return sounds.getSessionRate(); }

private:
    friend struct PlaybackEngineTestAccess;

    void processActiveBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const VariationOutputs& outputs,
                             int firstEventSample = 0, bool takeLaterEvents = true);
    juce::AudioBuffer<float>& busOf (int v) noexcept; // where variation v's sound goes this block
    void writeVariationOutputs (int numSamples, float mixGain, float outputGain) noexcept;
    void handleNoteEvent (const juce::uint8* data);
    void triggerNote (int noteNumber, int velocity);
    int nextStep() const noexcept;
    void renderUpTo (int position);
    void renderMainVoice (int from, int to);
    void renderMainReleases (int from, int to);
    void renderVariation (int v, int from, int to);
    void renderTakes (int v, int from, int to, juce::AudioBuffer<float>& target, juce::AudioBuffer<float>* transposed);
    bool transposedTakesReady (int v, float& semitones) const noexcept;
    bool takesSound (int v) const noexcept;
    // The first row of slot (v, k) in lookahead and retired, of the take or of its transposition.
    int takeRow (int v, int k, bool transposed = false) const noexcept;
    void keepLookahead (int v, int k, const juce::AudioBuffer<float>& take) noexcept;
    void retireTake (int v, int k) noexcept;
    void renderRetiredTake (int v, int k, int from, int count, float gain, juce::AudioBuffer<float>& target,
                            juce::AudioBuffer<float>* transposed) noexcept;
    void processRack (int v, int from, int to, bool withTransposed, float transposition, bool atStep);
    void restIfQuiet (int v);
    void startMainRelease() noexcept;
    void startTakeRelease (int v, int k) noexcept;
    void stopVariation (int v) noexcept;
    void addDelayedMainBus (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void takeWantedLatencyWhileSilent() noexcept;
    void applyLatency (int samples) noexcept;
    bool isSilent() const noexcept;
    void takeHandOvers() noexcept;
    void applyRewind() noexcept;
    void publishTrigger (int step, int variation) noexcept;
    void updateMainStep() noexcept;

    static constexpr int maxMainChannels = 16; // output channels the main sample is read into
    static constexpr int mainReleaseVoices = 4; // main-sample notes fading out at once, at most
    static constexpr int takeReleaseVoices = 2; // restarts of one take fading out at once, at most
    // A variation can come to rest only where the engine's clock passes a multiple of this.
    static constexpr int restCheckInterval = 256;

    /** What the audio thread keeps of one slot's take from block to block. */
    struct TakeVoice
    {
        const juce::AudioBuffer<float>* sound = nullptr; // what the block in progress plays, or null
        const PublishedSound::Sound* transposed = nullptr; // `sound` transposed ahead of time, or null
        std::uint32_t seenChanges = 0; // of the bank's take, as of the last block
        int position = -1; // the next sample to play, -1 while stopped
        TakeRelease releases[takeReleaseVoices];
        // The take's next samples, copied ahead as it plays (see `lookahead`).
        TakeAhead ahead;
        CachedDecibelGain gain;
        float velocityGain = 1.0f; // the level the note that last started the take gave it
    };

    SoundBank sounds;
    // Builds racks' shifters and echo lines (equipRack, prepare); taken before the bank's lock.
    std::mutex rackBuildLock;
    std::atomic<const dsp::BandLimitedInterpolator*> mainReader { &dsp::BandLimitedInterpolator::forQuality (
        dsp::BandLimitedInterpolator::Quality::high) };
    // A rewind stops what plays at the start of the next block; the step and the count a rewind or
    // a restore set are set again there, so that the newest of them wins over a note in between.
    static constexpr int nothingPending = -2;
    std::atomic<bool> rewindRequested { false };
    std::atomic<int> pendingStep { nothingPending };
    std::atomic<int> pendingTriggerCount { nothingPending };

    double blockMainRate = 0.0; // the main sample's rate and the session's the main step was worked out for
    double blockSessionRate = 0.0;

    MainSampleVoice mainVoice;
    MainSampleRelease mainReleases[mainReleaseVoices];
    ReleaseCurve releaseCurve;
    int heldNote = -1;
    std::atomic<int> triggerCount { 0 }; // counted on the audio thread; set by a rewind or a restore
    std::atomic<std::uint64_t> lastTrigger { 0 }; // Trigger, packed: serial, step, variation
    std::uint32_t triggerSerial = 0;
    std::array<dsp::EffectRack, numVariations> effectRacks;
    dsp::PitchStepBudget pitchStepBudget;
    TakeVoice takeVoices[numVariations][numSlots];
    // A playing take's next samples, copied ahead as it plays, so that a take replaced or emptied
    // while it plays can fade out from where it was after its audio has gone: `lookahead` holds up to
    // lookaheadReleases releases' worth (where each take voice's `ahead` says), `retired` the one
    // release it fades out with.
    static constexpr int lookaheadReleases = 8;
    juce::AudioBuffer<float> lookahead, retired; // (variation × slot × bus channel) rows
    bool variationActive[numVariations] {};
    int variationStopElapsed[numVariations]; // samples into a rewind's fade-out, -1 while none
    float quietPeaks[numVariations] {}; // the loudest output since the last rest check
    bool rackReadThisBlock[numVariations] {};
    bool blockEffectsOn = true;
    std::int64_t blockStartTime = 0; // samples played since prepare, at the start of the block
    bool effectsWereOn = true;

    juce::AudioBuffer<float> mainBus;
    juce::AudioBuffer<float> variationBus;
    std::array<juce::AudioBuffer<float>, numVariations>
        variationBuffers; // each variation's takes, then its rack's output
    std::array<juce::AudioBuffer<float>, numVariations> transposedBuffers; // each variation's takes transposed ahead
    // Each variation's pitch as the last block found it, since when it rests there, and the wish
    // that makes of it (TranspositionWish, packed).
    float restingPitch[numVariations] {};
    std::int64_t restingSince[numVariations] {};
    bool restingKnown[numVariations] {};
    std::int64_t transpositionRestSamples = 0;
    std::atomic<std::uint64_t> transpositionWishes[numVariations] {};
    // A variation on an output of its own gathers its sound here instead of on variationBus.
    std::array<juce::AudioBuffer<float>, numVariations> ownBuses;
    VariationOutputs blockOutputs {}; // the outputs of the block in progress
    juce::AudioBuffer<float> releaseScratch; // a fading main-sample note before its gains
    int renderedUpTo = 0; // how much of the block in progress is played
    int blockChannels = 0; // channels every bus of the block in progress has
    dsp::AlignmentDelay mainDelay; // the main bus, held back by the latency in effect
    std::atomic<int> latencySamples { 0 }; // the latency in effect: written on the audio thread and by prepare
    std::atomic<bool> silentBetweenBlocks { true }; // nothing sounds or is on its way (after each block and prepare)
    // Set by prepare on a host's thread, read by the message thread's latency reports too.
    std::atomic<int> pitchLatency { 0 };

    EngineParameters engineParameters;
    CachedDecibelGain inputGainCache, outputGainCache;
    PatternView patternView;
    std::atomic<int> currentStep { 0 }; // written on the audio thread and by a rewind
    NoteEventCarry noteCarry; // note events held over to the next block

    JUCE_DECLARE_NON_COPYABLE (PlaybackEngine)
};

} // namespace marvoli
