#pragma once

#include "PitchStepBudget.h"
#include "SampleRing.h"

#include <rubberband/RubberBandStretcher.h>

#include <memory>
#include <vector>

namespace marvoli::dsp
{

/** A real-time pitch shifter around Rubber Band's stretcher (time ratio fixed at 1.0).

    Every call returns exactly as many samples as it consumed: the shifted signal, delayed by exactly
    `latency` samples while the stretcher keeps up (silence where it has not yet produced output). The stretcher is
    fed in bounded pieces so that no single library call takes or gives more than 2048 samples. Input
    may wait inside the shifter for a later call (see setStepBudget); the output stays the same.

    The transposition changes on the running stretcher (setPitchRatio), so a new pitch never restarts
    it. Construction allocates everything and takes the stretcher once across the whole pitch range,
    so that neither process(), setPitchRatio() nor reset() allocates afterwards. */
class FastRubberBandPitchShifter
{
public:
    /** What the sample rate decides: the pass length, the nominal latency, the ring size and
        the stretcher's options. */
    struct Settings
    {
        size_t blockSize = 0;
        size_t latency = 0;
        size_t bufferSize = 0;
        RubberBand::RubberBandStretcher::Options options = 0;
    };

    static Settings settingsFor (int sampleRate);

    /** Throws std::invalid_argument for a sample rate outside 1..384000 or a ratio that is not
        finite, zero or above 8, and std::runtime_error when the stretcher cannot be built.

        Shifters that run side by side can be given different slots (0..numSlots-1): each one then does
        its heavy analysis step at another point of the stream, so that they do not all do it in the
        same audio block. The slot keeps the output's timing and level; its fine detail follows the
        points at which the steps fall. */
    FastRubberBandPitchShifter (int sampleRate, size_t numChannels, float pitchRatio, int staggerSlot = 0,
                                int numStaggerSlots = 1);

    /** As above with another latency than the rate's own (for measuring what the stretcher needs). */
    FastRubberBandPitchShifter (int sampleRate, size_t numChannels, float pitchRatio, int staggerSlot,
                                int numStaggerSlots, size_t latencyToUse);
    ~FastRubberBandPitchShifter();

    /** Reads numSamples from each input channel and writes numSamples to each non-null output
        channel, in passes of getBlockSize() samples: any length works. */
    void process (const float* const* inputChannels, float* const* outputChannels, int numSamples);

    /** Asks for a new transposition from where the input given so far ends. Over silence it takes
        effect there; while sound passes through, the pitch moves by at most 2 semitones at each
        whole getChangeInterval() of the input stream (each change makes the stretcher's resampler
        work harder for a while, and large jumps through sounding material overshoot). Every change
        lands on the same input sample however the input is cut into calls. No allocation. */
    void setPitchRatio (float ratio) noexcept;

    /** Moves this shifter's analysis steps to slot `slot` of `numSlots` from the next reset() on. */
    void setStaggerSlot (int slot, int numSlots) noexcept;

    /** Shares a budget of analysis steps with the other shifters that run in the same audio blocks
        (null: every step is taken as soon as its input is there). A step the budget does not grant
        waits, with its input, for a later call, as long as the output already holds what the call
        returns; the output is the same either way. Not while process() runs. */
    void setStepBudget (PitchStepBudget* budgetToShare) noexcept { stepBudget = budgetToShare; }

    /** Returns the shifter to its freshly built state at the latest ratio asked for: primed, with
        `latency` samples of silence ahead of the first shifted sample. No allocation.
        primeAtTargetPitch primes at the new pitch, which lines the first sound up exactly (at the
        cost of a few hundred microseconds); otherwise it primes at 1.0, quickly, and the first
        sound at another pitch arrives a few milliseconds later than the latency. */
    void reset (bool primeAtTargetPitch = false);

    size_t getLatency() const noexcept { return latency; }

    /** True once everything inside came from silence: its output is silent until new sound comes. */
    bool holdsOnlySilence() const noexcept { return samplesSinceSound >= (long) bufferSize; }

    /** Since the last reset: the fewest samples the output held beyond what a call returned, that is
        how much of the latency went unused at the tightest moment. */
    size_t getLeastHeadroom() const noexcept { return leastHeadroom; }

    /** Since the last reset: how many samples came out as silence because the stretcher had not
        delivered them in time (0 while the latency covers the stretcher). */
    size_t getShortfall() const noexcept { return shortfall; }

    /** The ratio last asked for. */
    float getPitchRatio() const noexcept { return pitchRatio; }

    /** The pitch scale the stretcher runs at now (see stretcherScaleFor). */
    double getAppliedPitchScale() const noexcept { return appliedScale; }

    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getChangeInterval() const noexcept { return blockSize / 2; }

    /** The sample rate it was built for, in whole hertz. */
    int getSampleRate() const noexcept { return sampleRate; }
    size_t getBufferSize() const noexcept { return bufferSize; }
    RubberBand::RubberBandStretcher::Options getOptions() const noexcept { return options; }

    /** The pitch scale handed to the stretcher for a ratio: within 0.5 .. just under 2.0, rounded so
        that its inverse is a fraction with a small denominator. The resampler inside the stretcher
        recomputes a filter phase for every step of that denominator on each change (about 1 ms for an
        arbitrary ratio, a few microseconds this way), and it changes its analysis size, allocating,
        from about 1198.4 cents up. The rounding stays within half a cent; the top stays 2.5 cents below
        an octave. */
    static double stretcherScaleFor (float ratio) noexcept;

    static constexpr size_t maxSamplesPerLibraryCall = 2048;
    /** The stretcher is given its input in pieces of this fraction of a pass. */
    static constexpr size_t feedPiecesPerBlock = 8;

private:
    void feedHeldInput (size_t samplesToReturn);
    double getStepSpacing() const noexcept;
    double getStepWeight() const noexcept;
    double getChangeWeight() const noexcept;
    size_t feedSilence (size_t length);
    void collect();
    void applyPitchScale (double scale);
    void takeThroughThePitchRange();
    void applyPendingPitchChange() noexcept;
    long nextChangePoint() const noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::vector<std::unique_ptr<SampleRing>> outputRings;
    // Input not yet given to the stretcher: a step the budget put off waits here with its input.
    std::vector<std::unique_ptr<SampleRing>> heldInput;
    std::vector<std::vector<float>> feed;
    std::vector<std::vector<float>> scratch;
    std::vector<const float*> feedPointers;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    std::vector<float*> scratchPointers;
    std::vector<float> silence;
    std::vector<const float*> silencePointers;
    int sampleRate = 0;
    size_t channels = 2;
    float pitchRatio = 1.0f;
    double appliedScale = 1.0;
    bool pitchChangePending = false;
    long samplesSinceLastChange = 0;
    long samplesSinceSound = 0;
    // Stream positions since the last reset: input written in, input given to the stretcher, where
    // the pending change was asked for and where the last one was taken; and how many samples the
    // stretcher was last given in a row that were silent.
    long writtenPosition = 0, fedPosition = 0, changeRequestedAt = 0, lastChangeAt = 0;
    long silentRun = 0;
    static constexpr double maxStepSemitones = 2.0;
    // How far from its expected point an analysis step may fall, in input samples.
    static constexpr long expectationMargin = 16;
    size_t blockSize = 0;
    size_t latency = 0;
    size_t bufferSize = 0;
    RubberBand::RubberBandStretcher::Options options = 0;
    size_t samplesToDiscard = 0;
    size_t leastHeadroom = 0;
    size_t shortfall = 0;
    int staggerSlot = 0, numStaggerSlots = 1;
    PitchStepBudget* stepBudget = nullptr;
    long inputSinceStep = 0;
};

} // namespace marvoli::dsp
