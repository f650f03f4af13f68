#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

/** One variation's chain of effects: pitch, echo, space, chorus, warmth. */
class EffectRack
{
public:
    EffectRack() = default;

    /** Stores the specification and prepares every effect for it. */
    void prepare (const juce::dsp::ProcessSpec& newSpec) { spec = newSpec; reset(); }

    /** Prepares every effect again with the stored specification, silencing all tails. */
    void reset() {}

    /** Reads rack v's ten effect parameters and sets the effects from them (audio thread). */
    void updateFromTree (juce::AudioProcessorValueTreeState&, int /*v*/) {}

    /** Runs the variation's work buffer through the five stages in place (audio thread). */
    void process (juce::AudioBuffer<float>&) {}

    /** The pitch stage's latency in samples, 0 without a pitch shifter. */
    int getLatencySamples() const { return 0; }

    juce::dsp::ProcessSpec spec {};
};
