#pragma once

#include <cmath>
#include <vector>

namespace marvoli
{
/** How a sound that is stopped or restarted leaves: from full level to silence over `seconds`, along
    a raised cosine, so that neither the start nor the end of the fade bends the waveform.

    Five milliseconds is a quarter period of 50 Hz: long enough that a bass note fades rather than
    snaps, short enough that a fast retrigger does not smear. The gains are worked out in `prepare`
    (off the audio thread); reading them allocates nothing. */
class ReleaseCurve
{
public:
    static constexpr double seconds = 0.005;

    void prepare (double sampleRate)
    {
        const int length = sampleRate > 0.0 ? std::max (1, (int) std::lround (seconds * sampleRate)) : 1;
        gains.resize ((size_t) length);
        for (int i = 0; i < length; ++i)
            gains[(size_t) i] = (float) (0.5 * (1.0 + std::cos (M_PI * (i + 1) / (length + 1))));
    }

    /** Samples from full level to silence. */
    int getLength() const noexcept { return (int) gains.size(); }

    /** The gains from `elapsed` samples into the release on, `getLength() - elapsed` of them. */
    const float* gainsFrom (int elapsed) const noexcept { return gains.data() + elapsed; }

    /** The gain `elapsed` samples into the release (0 once it is over). */
    float gainAt (int elapsed) const noexcept
    {
        return elapsed >= 0 && elapsed < (int) gains.size() ? gains[(size_t) elapsed] : 0.0f;
    }

private:
    std::vector<float> gains { 0.0f };
};
} // namespace marvoli
