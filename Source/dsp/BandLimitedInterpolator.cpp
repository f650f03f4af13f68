#include "BandLimitedInterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace marvoli::dsp
{
namespace
{
// Kernel positions per sample: linear interpolation between them stays near 110 dB below the
// kernel itself.
constexpr int phaseCount = 512;

// Images of a sound's highest content (23 kHz at 48 kHz) start at 0.52 of its rate: the stop
// band starts there, and the pass band ends one transition width lower.
constexpr double stopBandEdge = 0.52;

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1.0e-17)
            break;
    }
    return sum;
}

struct Design
{
    int zeroCrossings;
    double beta; // Kaiser window shape
    double attenuationDb;
};

Design designOf (BandLimitedInterpolator::Quality quality)
{
    if (quality == BandLimitedInterpolator::Quality::standard)
        return { 16, 7.4, 75.0 };
    return { 32, 9.0, 90.0 };
}
} // namespace

const BandLimitedInterpolator& BandLimitedInterpolator::forQuality (Quality quality)
{
    static const BandLimitedInterpolator linear (Quality::linear), standard (Quality::standard), high (Quality::high);
    switch (quality)
    {
        case Quality::linear:
            return linear;
        case Quality::standard:
            return standard;
        case Quality::high:
            break;
    }
    return high;
}

BandLimitedInterpolator::BandLimitedInterpolator (Quality q)
    : quality (q)
{
    if (quality == Quality::linear)
        return;

    const auto design = designOf (quality);
    zeroCrossings = design.zeroCrossings;
    taps = 2 * zeroCrossings;

    // Kaiser's estimate of the transition width this length and attenuation allow.
    const double transition = (design.attenuationDb - 7.95) / (14.36 * taps);
    const double cutoff = stopBandEdge - 0.5 * transition; // cycles per sample, at the -6 dB point
    const double windowNorm = besselI0 (design.beta);
    const double pi = 3.14159265358979323846;

    auto kernel = [&] (double t)
    {
        const double r = t / zeroCrossings;
        if (std::abs (r) >= 1.0)
            return 0.0;
        const double x = 2.0 * cutoff * t;
        const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        return 2.0 * cutoff * sinc * besselI0 (design.beta * std::sqrt (1.0 - r * r)) / windowNorm;
    };

    // Row r holds the taps for a position r / phaseCount past a whole sample: tap j reads the
    // sample zeroCrossings - 1 - j before it. Each row sums to exactly 1, so a constant stays one.
    phases.resize ((size_t) (phaseCount + 1) * (size_t) taps);
    for (int r = 0; r <= phaseCount; ++r)
    {
        const double fraction = (double) r / phaseCount;
        double sum = 0.0;
        std::vector<double> row ((size_t) taps);
        for (int j = 0; j < taps; ++j)
        {
            row[(size_t) j] = kernel ((double) (j - zeroCrossings + 1) - fraction);
            sum += row[(size_t) j];
        }
        for (int j = 0; j < taps; ++j)
            phases[(size_t) (r * taps + j)] = (float) (row[(size_t) j] / sum);
    }

    // Two guard entries past the end read as zero.
    prototype.resize ((size_t) (taps * phaseCount + 2), 0.0f);
    for (int i = 0; i <= taps * phaseCount; ++i)
        prototype[(size_t) i] = (float) kernel ((double) i / phaseCount - zeroCrossings);
}

int BandLimitedInterpolator::slowerWeights (double position, float* weights, int& numWeights) const noexcept
{
    const auto whole = (int) position;
    const double phase = (position - whole) * phaseCount;
    const auto row = (int) phase;
    const auto blend = (float) (phase - row);
    const float* lower = phases.data() + (size_t) row * (size_t) taps;
    const float* upper = lower + taps;
    for (int j = 0; j < taps; ++j)
        weights[j] = lower[j] + (upper[j] - lower[j]) * blend;
    numWeights = taps;
    return whole - zeroCrossings + 1;
}

int BandLimitedInterpolator::fasterWeights (double position, double stretch, float* weights,
                                            int& numWeights) const noexcept
{
    // The kernel stretched by `stretch` in time (its cutoff divided by it), read from the
    // prototype at steps of phaseCount / stretch, in 32.32 fixed point so the loop stays integer.
    const double reach = zeroCrossings * stretch;
    const int first = (int) std::ceil (position - reach);
    const int last = (int) std::floor (position + reach);
    numWeights = std::min (last - first + 1, maxWeights);
    const double perSample = phaseCount / stretch;
    const double start = ((double) first - position) * perSample + (double) (zeroCrossings * phaseCount);

    constexpr double unit = 4294967296.0;
    const auto top = (std::int64_t) (taps * phaseCount) << 32;
    auto index = std::clamp ((std::int64_t) (start * unit), (std::int64_t) 0, top);
    const auto increment = (std::int64_t) (perSample * unit);
    const float* table = prototype.data();

    for (int j = 0; j < numWeights; ++j, index += increment)
    {
        const auto at = std::min (index, top);
        const auto k = (size_t) (at >> 32);
        const auto blend = (float) (at & 0xffffffff) * (float) (1.0 / unit);
        weights[j] = table[k] + (table[k + 1] - table[k]) * blend;
    }
    return first;
}

int BandLimitedInterpolator::render (const float* const* in, int numInputs, int length, double& position, double step,
                                     float* const* out, int numOutputs, int count) const noexcept
{
    int i = 0;

    if (numInputs <= 0 || numOutputs <= 0)
    {
        for (; i < count && position < (double) length; ++i)
            position += step;
        return i;
    }

    if (quality == Quality::linear)
    {
        for (; i < count; ++i)
        {
            const auto q = (int) position;
            if (q >= length)
                break;
            const float f = (float) (position - (double) q);
            for (int c = 0; c < numOutputs; ++c)
            {
                const float* x = in[c % numInputs];
                const float a = x[q];
                const float b = q + 1 < length ? x[q + 1] : 0.0f;
                out[c][i] += a + (b - a) * f;
            }
            position += step;
        }
        return i;
    }

    if (step == 1.0 && position == std::floor (position))
    {
        // The sound at its own speed from a whole sample: a copy.
        const auto q = (int) position;
        const int n = std::clamp (length - q, 0, count);
        for (int c = 0; c < numOutputs; ++c)
        {
            const float* x = in[c % numInputs] + q;
            float* o = out[c];
            for (int j = 0; j < n; ++j)
                o[j] += x[j];
        }
        position += n;
        return n;
    }

    // The kernel is worked out once per output sample and read against every channel.
    float weights[maxWeights];
    const double stretch = std::min (step, maxStretch);
    const auto gain = step <= 1.0 ? 1.0f : (float) (1.0 / stretch); // a stretched kernel keeps unit gain
    for (; i < count && position < length; ++i, position += step)
    {
        int n = 0;
        const int first =
            step <= 1.0 ? slowerWeights (position, weights, n) : fasterWeights (position, stretch, weights, n);

        // Outside the sound reads as silence.
        const int from = std::max (0, -first);
        const int to = std::min (n, length - first);
        for (int c = 0; c < numOutputs; ++c)
        {
            const float* x = in[c % numInputs];
            float sum = 0.0f;
            for (int j = from; j < to; ++j)
                sum += x[first + j] * weights[j];
            out[c][i] += sum * gain;
        }
    }
    return i;
}
} // namespace marvoli::dsp
