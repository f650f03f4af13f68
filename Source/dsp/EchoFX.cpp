/*
 * Mixes a feedback echo into audio in place through two EchoLine delays. prepare() or sizeLines()
 * must size the lines before process() can produce real delays. process() counts samples since
 * anything audible went into a line, and isRinging() uses that count to report a pending tail.
 */
#include "EchoFX.h"

namespace marvoli::dsp
{

void EchoFX::prepare (const juce::dsp::ProcessSpec& spec, bool withLines)
{
    sampleRate = spec.sampleRate;
    // Four seconds of capacity, e.g. 48000 Hz gives 192000 samples.
    maxDelaySamples = juce::roundToInt (spec.sampleRate * 4.0);

    if (withLines)
    {
        sizeLines();
        return;
    }

    // Lines shrink to their minimum size to give memory back.
    for (auto& line : delayLines)
        line.setMaximumDelay (0);
    reset();
}

void EchoFX::sizeLines()
{
    for (auto& line : delayLines)
        line.setMaximumDelay (maxDelaySamples);

    reset();
}

void EchoFX::reset() noexcept
{
    for (auto& line : delayLines)
        line.reset();

    // One past the capacity means nothing audible is inside, so isRinging() starts false.
    samplesSinceAudiblePush = maxDelaySamples + 1;
}

void EchoFX::setParameters (float timeMs, float wetProportion) noexcept
{
    // E.g. 50 ms at 44100 Hz gives about 2205 samples.
    const auto t = (double) juce::jlimit (minimumTimeMs, maximumTimeMs, timeMs);
    // juce::roundToInt rounds halves to even; the millisecond factor is the float 0.001.
    delaySamples = juce::jmin (juce::roundToInt (t * sampleRate * (double) 0.001f), maxDelaySamples - 1);
    mix = wetProportion;
    feedback = (float) std::pow (10.0, -0.3);
}

void EchoFX::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if (mix <= 0.0001f || numChannels < 1 || numSamples < 1)
        return;

    // Until sizeLines() the lines hold only a few samples, so the delay is limited to that.
    const auto delay = juce::jlimit (0, delayLines[0].getMaximumDelay(), delaySamples);
    auto* const* channels = buffer.getArrayOfWritePointers();
    int lastAudiblePush = -1;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& line = delayLines[(size_t) (ch % 2)];
            const auto x = channels[ch][i];
            const auto y = line.read (delay);
            // Dry input and returning echo are both scaled, so even the first repeat is 6 dB down.
            const auto pushed = (x + y) * feedback;
            line.write (pushed);
            channels[ch][i] = (1.0f - mix) * x + mix * y;

            if (std::abs (pushed) >= audibleLevel)
                lastAudiblePush = i;
        }
    }

    // E.g. a last audible push at index 10 of 64 samples gives 53; with none, the count grows but
    // is capped so it cannot overflow.
    samplesSinceAudiblePush = lastAudiblePush >= 0
                                  ? numSamples - 1 - lastAudiblePush
                                  : juce::jmin (samplesSinceAudiblePush + numSamples, maxDelaySamples + 1);
}

bool EchoFX::isRinging() const noexcept
{
    // Something audible still travels through the lines until a whole delay has passed since it went in.
    return mix > 0.0001f && samplesSinceAudiblePush < delaySamples;
}

} // namespace marvoli::dsp
