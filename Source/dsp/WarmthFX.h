#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace marvoli::dsp
{

/** The rack's saturation: a tanh curve driven harder as the colour rises, mixed with the dry signal.
    At a mix of exactly 0 the signal passes untouched. */
class WarmthFX
{
public:
    /** Colour 0..100 sets the drive (1 + 0.04 × colour); the mix is a proportion 0..1. */
    void setParameters (float colour, float wetProportion) noexcept
    {
        drive = 1.0f + 0.04f * colour;
        mix = wetProportion;
    }

    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float drive = 1.0f;
    float mix = 0.0f;
};

} // namespace marvoli::dsp
