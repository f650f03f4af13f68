/*
 * Saturates a buffer in place: each sample becomes dry × x + mix × tanh (drive × x), on every
 * channel.
 */
#include "WarmthFX.h"

#include <cmath>

namespace marvoli::dsp
{

void WarmthFX::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (mix == 0.0f)
        return;

    const auto dry = 1.0f - mix;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = dry * x[i] + mix * std::tanh (drive * x[i]);
    }
}

} // namespace marvoli::dsp
