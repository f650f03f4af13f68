#pragma once

#include <cstddef>
#include <vector>

namespace marvoli::dsp
{
/** Reads a sound at fractional positions through a Kaiser-windowed sinc, for a voice that plays it
    faster or slower than it was recorded.

    Reading slower (a step up to 1) needs only the images above the sound's own band removed: the
    kernel is read from a polyphase table. Reading faster (a step above 1) would fold everything
    above the new band back down as inharmonic noise, so the kernel is stretched by the step: its
    stop band falls with it and it spans step times as many samples (up to `maxStretch`, beyond
    which the cost stays bounded and the filter gets shorter than the step asks for).

    A step of exactly 1 from a whole position copies the sound, sample for sample. Outside the
    sound everything reads as silence. Kernels are built once per quality and shared; build them
    (call `forQuality`) off the audio thread. Reading allocates nothing. */
class BandLimitedInterpolator
{
public:
    enum class Quality
    {
        linear, // straight lines between samples: the cheap reference, not band-limited
        standard, // 32 taps, about 75 dB of stop band
        high, // 64 taps, about 90 dB of stop band
    };

    static constexpr double maxStretch = 8.0;
    static constexpr int maxZeroCrossings = 32;
    static constexpr int maxWeights = 2 * maxZeroCrossings * (int) maxStretch + 2;

    /** The shared interpolator of a quality, built on its first call. */
    static const BandLimitedInterpolator& forQuality (Quality quality);

    /** Adds up to `count` samples to each of `numOutputs` channels of `out`, read from channel
        (c % numInputs) of `in`, each length samples long, at `position`, then every `step` further;
        stops at the first position at or past `length`. Returns how many were added; `position` is
        left on the next one to read. With no outputs or inputs it only counts. */
    int render (const float* const* in, int numInputs, int length, double& position, double step, float* const* out,
                int numOutputs, int count) const noexcept;

private:
    explicit BandLimitedInterpolator (Quality quality);

    /** Fills `weights` with the kernel for `position` and returns the first sample it reads; the
        kernel's length goes to `numWeights`. */
    int slowerWeights (double position, float* weights, int& numWeights) const noexcept;
    int fasterWeights (double position, double stretch, float* weights, int& numWeights) const noexcept;

    Quality quality;
    int zeroCrossings = 0; // the kernel reaches this many samples either side at a step up to 1
    int taps = 0; // 2 × zeroCrossings
    std::vector<float> phases; // (phaseCount + 1) rows of `taps` coefficients
    std::vector<float> prototype; // the kernel from -zeroCrossings to +zeroCrossings, phaseCount per sample
};
} // namespace marvoli::dsp
