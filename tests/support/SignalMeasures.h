#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

/** Measures of rendered sound shared by the tests and the benchmarks: pitch by zero crossings,
    sounding length, the power at one pitch, and how much of a periodic sound is not harmonic. */
namespace marvoli::test
{

/** True when both buffers hold the same channels, length and samples. */
inline bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

/** A sawtooth with every harmonic below the Nyquist frequency and nothing above, peak about 0.6. */
inline juce::AudioBuffer<float> bandLimitedSawtooth (double frequency, double rate, int frames, int channels = 1)
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    juce::AudioBuffer<float> b (channels, frames);
    b.clear();
    std::vector<double> x ((size_t) frames, 0.0);
    for (int k = 1; k * frequency < rate / 2; ++k)
        for (int i = 0; i < frames; ++i)
            x[(size_t) i] += 0.35 * std::sin (twoPi * k * frequency * i / rate) / k;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, (float) x[(size_t) i]);
    return b;
}

inline juce::AudioBuffer<float> sine (double frequency, double rate, int frames, float level = 0.5f)
{
    juce::AudioBuffer<float> b (1, frames);
    for (int i = 0; i < frames; ++i)
        b.setSample (0, i,
                     level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate));
    return b;
}

/** Frequency from the rising zero crossings between `from` and `to`, each placed between its two
    samples; 0 when there are fewer than two. */
inline double zeroCrossingFrequency (const std::vector<float>& x, double rate, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

/** Samples from the start to the last one that is not exactly silent. */
inline size_t soundingLength (const std::vector<float>& x)
{
    for (size_t i = x.size(); i > 0; --i)
        if (x[i - 1] != 0.0f)
            return i;
    return 0;
}

/** The power of x at `frequency` over the 8192 samples from `start` (Hann window): how strongly a
    tone of that pitch is there, to be compared with another pitch's figure in the same stretch. */
inline double tonePower (const std::vector<float>& x, int start, double frequency, double rate)
{
    double re = 0.0, im = 0.0;
    constexpr int n = 8192;
    for (int i = 0; i < n; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / n);
        const auto phase = juce::MathConstants<double>::twoPi * frequency * i / rate;
        re += w * x[(size_t) (start + i)] * std::cos (phase);
        im += w * x[(size_t) (start + i)] * std::sin (phase);
    }
    return re * re + im * im;
}

/** Energy of x[start, start + length) left after the least-squares fit of every harmonic of
    `fundamental` (cycles per sample) up to the Nyquist frequency, over the energy of that fit, in dB.
    Fitting the exact frequencies leaves no leakage to blur the figure. */
inline double nonHarmonicToHarmonicDb (const std::vector<float>& x, size_t start, size_t length, double fundamental)
{
    const double twoPi = juce::MathConstants<double>::twoPi;

    // Columns: cos and sin of each harmonic below Nyquist; a harmonic on Nyquist has cos only.
    std::vector<std::vector<double>> columns;
    for (int k = 1; k * fundamental <= 0.5 + 1.0e-12; ++k)
    {
        const double f = k * fundamental;
        std::vector<double> c (length), s (length);
        for (size_t n = 0; n < length; ++n)
        {
            c[n] = std::cos (twoPi * f * (double) n);
            s[n] = std::sin (twoPi * f * (double) n);
        }
        columns.push_back (std::move (c));
        if (std::abs (f - 0.5) > 1.0e-9)
            columns.push_back (std::move (s));
    }

    const size_t m = columns.size();
    std::vector<double> gram (m * m), rhs (m);
    for (size_t a = 0; a < m; ++a)
    {
        for (size_t b = a; b < m; ++b)
        {
            double sum = 0.0;
            for (size_t n = 0; n < length; ++n)
                sum += columns[a][n] * columns[b][n];
            gram[a * m + b] = gram[b * m + a] = sum;
        }
        double sum = 0.0;
        for (size_t n = 0; n < length; ++n)
            sum += columns[a][n] * (double) x[start + n];
        rhs[a] = sum;
    }

    // Cholesky: gram = L L^T, then two triangular solves.
    for (size_t j = 0; j < m; ++j)
    {
        for (size_t k = 0; k < j; ++k)
            gram[j * m + j] -= gram[j * m + k] * gram[j * m + k];
        gram[j * m + j] = std::sqrt (gram[j * m + j]);
        for (size_t i = j + 1; i < m; ++i)
        {
            for (size_t k = 0; k < j; ++k)
                gram[i * m + j] -= gram[i * m + k] * gram[j * m + k];
            gram[i * m + j] /= gram[j * m + j];
        }
    }
    std::vector<double> coefficients (rhs);
    for (size_t i = 0; i < m; ++i)
    {
        for (size_t k = 0; k < i; ++k)
            coefficients[i] -= gram[i * m + k] * coefficients[k];
        coefficients[i] /= gram[i * m + i];
    }
    for (size_t i = m; i-- > 0;)
    {
        for (size_t k = i + 1; k < m; ++k)
            coefficients[i] -= gram[k * m + i] * coefficients[k];
        coefficients[i] /= gram[i * m + i];
    }

    double harmonic = 0.0, rest = 0.0;
    for (size_t n = 0; n < length; ++n)
    {
        double fit = 0.0;
        for (size_t a = 0; a < m; ++a)
            fit += coefficients[a] * columns[a][n];
        harmonic += fit * fit;
        const double residual = (double) x[start + n] - fit;
        rest += residual * residual;
    }
    return 10.0 * std::log10 (rest / harmonic);
}

} // namespace marvoli::test
