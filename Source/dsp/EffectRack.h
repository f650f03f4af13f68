#pragma once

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

    juce::dsp::ProcessSpec spec {};
};
