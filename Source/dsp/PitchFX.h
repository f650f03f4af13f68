#pragma once

#include "AlignmentDelay.h"
#include "FastRubberBandPitchShifter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

namespace marvoli::dsp
{

/** The sound of a work buffer transposed ahead of time by `semitones`, for the same samples (null
    while its owner has none for every sound in it). */
struct TransposedSignal
{
    const juce::AudioBuffer<float>* audio = nullptr;
    float semitones = 0.0f;
};

/** The rack's pitch stage: transposes the work buffer by `semitones` and leaves
    (1 - mix) x dry + mix x shifted in it.

    The shifted signal comes out the shifter's latency late, so the stage holds the dry signal back
    by the alignment its owner sets: the shifter's latency while the instrument plays with it, 0
    while it does not. Only a stage aligned to its shifter adds the shifted signal; at an alignment
    of 0 the stage passes the signal through untouched, whatever its mix.

    One shifter runs for as long as the sample rate stays: prepare() builds it (off the audio thread)
    only when the rate changes, and a new transposition is handed to the running shifter, so the wet
    signal never stops.

    Transposed ahead: while the pitch rests, the owner can give the stage, beside the dry signal, the
    same sound transposed ahead of time (whole takes shifted offline, see TakeTransposer). That
    signal is held back by the alignment like the dry one and, once it matches the current pitch,
    takes the shifter's place: a crossfade of `crossfadeSeconds` from the shifter's output to it,
    after which the shifter stops. When the pitch moves on (or the transposed signal goes), the
    shifter starts again at the new pitch and the stage keeps playing the transposed signal until
    the shifter's output is there, then crossfades back. Either way the wet signal never stops. A
    stage with nothing inside switches at once. Switches happen only at a `process` call that
    starts a step of the owner's clock, so that they fall on the same sample at any block size. */
class PitchFX
{
public:
    PitchFX() = default;

    /** Builds the shifter when the sample rate changed (otherwise resets the one there is) and sizes
        the work buffers. `staggerSlot` of `numStaggerSlots` spreads the heavy steps of neighbouring
        racks over different audio blocks, and `stepBudget` (shared by those racks, or null) keeps
        them spread. Without `withShifter` the stage drops its shifter and work buffers until
        buildShifter(): it only aligns, but knows the latency a shifter at this rate will have.
        Not for the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& spec, int staggerSlot = 0, int numStaggerSlots = 1,
                  PitchStepBudget* stepBudget = nullptr, bool withShifter = true);

    /** Builds the shifter and its work buffers for the prepared settings, at `semitones`, where there
        is none. Not for the audio thread, and not while the stage is processed. */
    void buildShifter();

    /** Hands the current semitones to the running shifter. Audio thread: no allocation. */
    void applySemitones() noexcept;

    /** Drops the shifter's state: whatever is inside it is silenced, and the next input comes out
        `getLatency()` samples later. The dry signal on its way is kept. Audio thread: no allocation. */
    void reset();

    /** Transforms the work buffer in place: the dry signal held back by the alignment, plus the
        shifted signal at the mix when the stage is aligned to its shifter, taken from `transposed`
        where that matches the pitch. `atStep`: the call starts a step of the owner's clock, where
        the stage may switch between the shifter and the transposed signal. Any length up to the
        prepared block size. */
    void process (juce::AudioBuffer<float>& buffer, TransposedSignal transposed = TransposedSignal(),
                  bool atStep = true);

    /** True while the shifter runs; false while the transposed signal alone makes the wet sound. */
    bool isShifterRunning() const noexcept { return shifterRunning; }

    /** How much of the wet signal comes from the transposed signal now (0..1). */
    float getTransposedShare() const noexcept { return transposedShare; }

    /** The crossfade between the shifter's output and the transposed signal. */
    static constexpr double crossfadeSeconds = 0.02;

    /** Holds the work buffer back by the alignment only, for a rack whose effects are off. */
    void alignOnly (juce::AudioBuffer<float>& buffer) noexcept
    {
        dry.process (buffer, buffer.getNumChannels(), buffer.getNumSamples());
    }

    /** How long the dry signal is held back: 0 or the shifter's latency (audio thread, and only
        while nothing is inside the stage, so that no sound is cut or heard twice). */
    void setAlignment (int samples) noexcept
    {
        dry.setDelay (samples);
        transposedLine.setDelay (samples);
    }
    int getAlignment() const noexcept { return dry.getDelay(); }

    /** True while the mix asks for the shifted signal and the stage is aligned to a shifter. */
    bool isShifting() const noexcept
    {
        return mix >= minimumMix && shifter != nullptr && dry.getDelay() == getLatency() && getLatency() > 0;
    }

    /** True while dry sound that went in has not all come out. */
    bool holdsDrySound() const noexcept { return dry.holdsSound() || transposedLine.holdsSound(); }

    /** Empties the dry signal's line (a rewind: what was on its way is dropped). */
    void clearAlignment() noexcept
    {
        dry.clear();
        transposedLine.clear();
        transposedFedFor = 0;
    }

    /** Below this mix the shifter is not run at all. */
    static constexpr float minimumMix = 0.001f;

    /** True while the stage transforms the signal (a shifter exists for the sample rate). */
    bool isActive() const noexcept { return shifter != nullptr; }
    const FastRubberBandPitchShifter* getShifter() const noexcept { return shifter.get(); }

    /** The shifter's nominal latency in samples at the prepared rate, whether or not it is built yet;
        0 at a rate no shifter takes. */
    int getLatency() const noexcept { return latency; }

    /** The latency a shifter built for `sampleRate` has; 0 for a rate no shifter takes. */
    static int latencyFor (double sampleRate) noexcept;

    /** True for a transposition the stretcher would run at a pitch scale of exactly 1: the input is
        then its own transposition. */
    static bool isUnshifted (float semitones) noexcept;

    /** 2^(semitones / 12), or 1.0 when that is not a usable ratio. */
    static float ratioFor (float semitones) noexcept;

    /** A shifter for a sample rate of 8000..192000 Hz; null for other rates or when the library
        fails. Never throws. */
    static std::unique_ptr<FastRubberBandPitchShifter> build (int sampleRate, float ratio, int staggerSlot = 0,
                                                              int numStaggerSlots = 1) noexcept;

    static constexpr int lowestSampleRate = 8000;
    static constexpr int highestSampleRate = 192000;

    float semitones = 0.0f;
    float mix = 0.0f;
    float sampleRate = 44100.0f;
    /** Raised by the rack when `semitones` changes; consumed before the stage next runs. */
    std::atomic<bool> pitchChanged { false };

private:
    void sizeWorkBuffers();
    void chooseSource (TransposedSignal transposed, bool atStep);
    bool isQuiet() const noexcept;
    void restartShifter();
    void mixWet (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>* shifted, int numChannels,
                 int numSamples);

    std::unique_ptr<FastRubberBandPitchShifter> shifter;
    int latency = 0;
    int preparedChannels = 0, preparedBlockSize = 0;
    int staggerSlot = 0, numStaggerSlots = 1;
    PitchStepBudget* stepBudget = nullptr;
    juce::AudioBuffer<float> inputBuffer;
    juce::AudioBuffer<float> outputBuffer;
    juce::AudioBuffer<float> transposedBuffer; // the transposed signal, held back by the alignment
    AlignmentDelay dry;
    AlignmentDelay transposedLine;

    // Where the wet signal comes from: the share of the transposed signal moves towards its target
    // by one crossfade's worth per sample; the shifter runs unless the share rests at 1.
    float transposedShare = 0.0f, transposedTarget = 0.0f;
    bool shifterRunning = true;
    bool shifterWarming = false; // started again while the transposed signal plays on
    int crossfadeLength = 1;
    // How long the transposed signal has come at one transposition without a gap (it is then what
    // comes out of its line), and how long the shifter has run since it last started.
    int transposedFedFor = 0;
    float fedSemitones = 0.0f;
    int shifterRunFor = 0;

    JUCE_DECLARE_NON_COPYABLE (PitchFX)
};

} // namespace marvoli::dsp
