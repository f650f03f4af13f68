#pragma once

#include <juce_dsp/juce_dsp.h>

namespace marvoli::dsp
{

/** The rack's chorus: the framework's chorus at a fixed centre delay and rate, with depth and mix
    as proportions. */
class ChorusFX
{
public:
    /** Gives the chorus the process settings (allocates its delay line) and silences it. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Silences the chorus without allocating (audio thread). */
    void reset();

    /** Depth and mix as proportions 0..1. The first settings after a prepare or reset apply at once
        instead of gliding there from the chorus's own defaults over its ramp. */
    void setParameters (float depthProportion, float wetProportion);

    void process (juce::AudioBuffer<float>& buffer);

    float getMix() const noexcept { return mix; }

private:
    void applyFixedSettings();

    juce::dsp::Chorus<float> chorus;
    float mix = 0.0f;
    bool justCleared = true;
};

} // namespace marvoli::dsp
