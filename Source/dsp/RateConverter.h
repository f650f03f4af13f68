#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace marvoli::dsp
{
/** Converts a whole sound from one sample rate to another with a band-limited filter (libsoxr at
    its very high quality): flat to within a hair of the lower rate's band edge, in time with the
    input (its first sample is the input's first instant), and as long as the input lasts, rounded
    to whole samples. Takes time in proportion to the sound; for background threads only. */
namespace RateConverter
{
/** The sound at `toRate`. Equal rates, an empty sound or a rate that is not positive give a copy. */
juce::AudioBuffer<float> convert (const juce::AudioBuffer<float>& sound, double fromRate, double toRate);

/** How many samples a sound of `frames` at `fromRate` holds at `toRate`. */
int convertedLength (int frames, double fromRate, double toRate) noexcept;
} // namespace RateConverter
} // namespace marvoli::dsp
