#pragma once

#include "EchoLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace marvoli::dsp
{

/** A feedback echo of up to four seconds. The direct signal enters the delay line already scaled by
    the feedback gain, so the repeats come every `delaySamples`, each 6 dB below the last. Even
    channels share line 0 and odd channels line 1. */
class EchoFX
{
public:
    /** Takes the sample rate and, with `withLines`, sizes both lines for four seconds at it and
        silences them (allocation-free when the rate is unchanged); without, the lines give their
        memory back until sizeLines(). Not for the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& spec, bool withLines = true);

    /** Sizes both lines for four seconds at the prepared rate and silences them. Not for the audio
        thread, and not while the echo is processed. */
    void sizeLines();

    /** Silences both lines, in constant time whatever the echo time (audio thread). */
    void reset() noexcept;

    /** Sets the echo time (limited to 1..4000 ms and to the line's capacity) and the wet proportion. */
    void setParameters (float timeMs, float wetProportion) noexcept;

    /** Mixes the echo into the buffer in place; does nothing at a mix of 0.0001 or less. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** True while an echo of something audible is still on its way out. */
    bool isRinging() const noexcept;

    /** The level below which the engine counts a block as silent. */
    static constexpr float audibleLevel = 0.00001f;

    static constexpr float minimumTimeMs = 1.0f;
    static constexpr float maximumTimeMs = 4000.0f;

    double sampleRate = 44100.0;
    int maxDelaySamples = 0;
    int delaySamples = 2200;
    float mix = 0.0f;
    float feedback = (float) std::pow (10.0, -0.3);

private:
    std::array<EchoLine, 2> delayLines;
    int samplesSinceAudiblePush = 0;
};

} // namespace marvoli::dsp
