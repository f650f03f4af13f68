#include "ChorusFX.h"

namespace marvoli::dsp
{

void ChorusFX::prepare (const juce::dsp::ProcessSpec& spec)
{
    chorus.reset();
    chorus.prepare (spec);
    applyFixedSettings();
}

void ChorusFX::reset()
{
    // Only cleared: the chorus's own prepare() would make a new delay line.
    chorus.reset();
    applyFixedSettings();
}

void ChorusFX::applyFixedSettings()
{
    justCleared = true;
    chorus.setCentreDelay (12.0f);
    chorus.setDepth (0.5f);
    chorus.setRate (0.8f);
}

void ChorusFX::setParameters (float depthProportion, float wetProportion)
{
    chorus.setDepth (depthProportion);
    mix = wetProportion;
    chorus.setMix (mix);
    if (justCleared)
    {
        // A freshly cleared chorus starts at these settings instead of gliding to them from its
        // defaults (half wet) over its 50 ms ramp. Its delay line is empty anyway.
        chorus.reset();
        justCleared = false;
    }
}

void ChorusFX::process (juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
}

} // namespace marvoli::dsp
