#include "RateConverter.h"

#include <soxr.h>

#include <cmath>
#include <vector>

namespace marvoli::dsp::RateConverter
{
int convertedLength (int frames, double fromRate, double toRate) noexcept
{
    if (frames <= 0 || fromRate <= 0.0 || toRate <= 0.0)
        return juce::jmax (0, frames);
    return (int) std::llround ((double) frames * toRate / fromRate);
}

juce::AudioBuffer<float> convert (const juce::AudioBuffer<float>& sound, double fromRate, double toRate)
{
    const int channels = sound.getNumChannels();
    const int frames = sound.getNumSamples();
    if (fromRate == toRate || fromRate <= 0.0 || toRate <= 0.0 || channels == 0 || frames == 0)
        return sound;

    juce::AudioBuffer<float> converted (channels, convertedLength (frames, fromRate, toRate));
    converted.clear();

    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    // One thread: the conversion runs beside the host's audio on a machine that may have few cores.
    const auto runtime = soxr_runtime_spec (1);

    std::vector<const float*> inputs ((size_t) channels);
    std::vector<float*> outputs ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        inputs[(size_t) ch] = sound.getReadPointer (ch);
        outputs[(size_t) ch] = converted.getWritePointer (ch);
    }

    size_t done = 0;
    const auto error =
        soxr_oneshot (fromRate, toRate, (unsigned) channels, inputs.data(), (size_t) frames, nullptr, outputs.data(),
                      (size_t) converted.getNumSamples(), &done, &io, &quality, &runtime);
    if (error != nullptr)
        converted.clear(); // only when the library itself fails; a silent sound is the safe answer

    return converted;
}
} // namespace marvoli::dsp::RateConverter
