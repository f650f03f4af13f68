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
    bool releasePending = false; // stop at the end of the current block
    int startDelay = 0; // samples of the block to wait before sounding
};
} // namespace marvoli
