#include "SpaceFX.h"

namespace marvoli::dsp
{

namespace
{
/** The reverb as the space stage uses it: fully wet (the stage blends in the dry signal itself). */
juce::Reverb::Parameters reverbParameters (float roomSize) noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = roomSize;
    p.damping = 0.5f;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}
} // namespace

SpaceFX::SpaceFX()
{
    reverb.setEnabled (true);
    // Before the first prepare, which lets the smoothed gains jump to these: from the framework's
    // defaults they would fade the dry input out over 10 ms after every prepare.
    reverb.setParameters (reverbParameters (0.5f));
}

void SpaceFX::prepare (const juce::dsp::ProcessSpec& spec)
{
    preparedSpec = spec;

    const auto channels = (int) spec.numChannels;
    const auto samples = (int) spec.maximumBlockSize;
    dryBuffer.setSize (channels, samples, false, false, true);

    reset();
}

void SpaceFX::reset()
{
    // The framework's prepare clears every comb and all-pass buffer (reallocating only for a new
    // rate) and lets the smoothed gains jump to their targets: one pass over the reverb's memory.
    reverb.prepare (preparedSpec);
}

void SpaceFX::setParameters (float roomSize, float wetProportion) noexcept
{
    mix = wetProportion;
    reverb.setParameters (reverbParameters (roomSize));
}

void SpaceFX::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (mix == 0.0f)
        return;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Keeps the allocation whenever the block fits the prepared size.
    dryBuffer.setSize (numChannels, numSamples, false, false, true);
    for (int ch = 0; ch < numChannels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    // The reverb handles one or two channels; any other layout stays dry.
    if (numChannels == 1 || numChannels == 2)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        buffer.applyGain (ch, 0, numSamples, mix);
        buffer.addFrom (ch, 0, dryBuffer, ch, 0, numSamples, 1.0f - mix);
    }
}

} // namespace marvoli::dsp
