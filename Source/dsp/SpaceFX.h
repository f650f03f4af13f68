#pragma once

#include <juce_dsp/juce_dsp.h>

namespace marvoli::dsp
{

/** The rack's reverb with a dry/wet mix. At a mix of exactly 0 the reverb is bypassed and its
    state does not advance. */
class SpaceFX
{
public:
    SpaceFX();

    /** Silences the reverb, gives it the sample rate and sizes the dry copy. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Silences the reverb as prepare() does, with the settings it was given (audio thread: nothing
        is allocated). */
    void reset();

    /** Room size and mix as proportions 0..1; damping, levels, width and freeze are fixed. */
    void setParameters (float roomSize, float wetProportion) noexcept;

    void process (juce::AudioBuffer<float>& buffer) noexcept;

    juce::dsp::Reverb reverb;
    juce::AudioBuffer<float> dryBuffer;
    float mix = 0.0f;

private:
    juce::dsp::ProcessSpec preparedSpec { 44100.0, 0, 2 };
};

} // namespace marvoli::dsp
