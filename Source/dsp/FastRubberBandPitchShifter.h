#pragma once

#include "SampleRing.h"

#include <rubberband/RubberBandStretcher.h>

#include <memory>
#include <vector>

/** A real-time pitch shifter around Rubber Band's stretcher (time ratio fixed at 1.0).

    Every call returns exactly as many samples as it consumed: the shifted signal, delayed by exactly
    `latency` samples while the stretcher keeps up (silence where it has not yet produced output). The stretcher is
    fed in bounded pieces so that no single library call takes or gives more than 2048 samples.
    Construction allocates everything; process() allocates nothing. */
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
        finite, zero or above 8, and std::runtime_error when the stretcher cannot be built. */
    FastRubberBandPitchShifter (int sampleRate, size_t numChannels, float pitchRatio);
    ~FastRubberBandPitchShifter();

    /** Reads numSamples from each input channel and writes numSamples to each non-null output
        channel. Blocks outside 1..maxSamplesPerCall give silence. */
    void process (const float* const* inputChannels, float* const* outputChannels, int numSamples);

    /** Returns the shifter to its freshly built state: primed, with `latency` samples of silence
        ahead of the first shifted sample. */
    void reset();

    size_t getLatency() const noexcept { return latency; }
    float getPitchRatio() const noexcept { return pitchRatio; }
    size_t getBlockSize() const noexcept { return blockSize; }

    /** The sample rate it was built for, in whole hertz. */
    int getSampleRate() const noexcept { return sampleRate; }
    size_t getBufferSize() const noexcept { return bufferSize; }
    RubberBand::RubberBandStretcher::Options getOptions() const noexcept { return options; }

    static constexpr int maxSamplesPerCall = 8192;
    static constexpr size_t maxSamplesPerLibraryCall = 2048;

private:
    void feedAndCollect (size_t position, size_t length);
    size_t feedSilence (size_t length);
    void collect();

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::vector<std::unique_ptr<marvoli::SampleRing>> outputRings;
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
    size_t blockSize = 0;
    size_t latency = 0;
    size_t bufferSize = 0;
    RubberBand::RubberBandStretcher::Options options = 0;
    size_t samplesToDiscard = 0;
};
