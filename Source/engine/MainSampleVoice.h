#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace marvoli
{
/** The voice that plays the main sample chromatically. */
struct MainSampleVoice
{
    int semitoneOffset = 0; // note number minus 24 of the last trigger
    const juce::AudioBuffer<float>* source = nullptr; // the main sample, once one is loaded
    double position = 0.0; // fractional read position in samples
    double increment = 1.0; // read-position step per output sample
    bool active = false;
};

/** Where a stopped or restarted main-sample note goes on while it fades out. */
struct MainSampleRelease
{
    double position = 0.0;
    double increment = 1.0;
    int elapsed = 0; // samples into its release
    bool active = false;
};

/** Where a restarted take goes on while it fades out, beside the take's new start. */
struct TakeRelease
{
    int position = -1; // -1: none
    int elapsed = 0; // samples into its release
};
} // namespace marvoli
