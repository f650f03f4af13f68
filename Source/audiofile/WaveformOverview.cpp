/*
 * Reduces a sound's first channel to one maximum and minimum per column for drawing.
 */
#include "WaveformOverview.h"

namespace marvoli
{
std::vector<WaveformOverview::Column> WaveformOverview::compute (const juce::AudioBuffer<float>& buffer, int columns)
{
    std::vector<Column> result ((size_t) juce::jmax (0, columns));

    const int numSamples = buffer.getNumSamples();
    const float* samples = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;
    const int lastIndex = juce::jmax (0, numSamples - 1);

    for (int x = 0; x < columns; ++x)
    {
        // With 300 samples and 150 columns, column 0 covers samples 0 and 1; the last column's end
        // is limited to 299, so it covers only sample 298.
        const int start = juce::jlimit (0, lastIndex, (int) ((juce::int64) x * numSamples / columns));
        const int end = juce::jlimit (0, lastIndex, (int) ((juce::int64) (x + 1) * numSamples / columns));

        float maximum = -1.0f, minimum = 1.0f;
        for (int i = start; samples != nullptr && i < end; ++i)
        {
            maximum = juce::jmax (maximum, samples[i]);
            minimum = juce::jmin (minimum, samples[i]);
        }

        result[(size_t) x] = { maximum, minimum };
    }

    return result;
}
} // namespace marvoli
