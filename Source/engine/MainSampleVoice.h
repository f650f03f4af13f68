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
    float velocityGain = 1.0f; // the level its note's velocity gave it (velocityGain in VelocityCurve.h)
};

/** Where a stopped or restarted main-sample note goes on while it fades out. */
struct MainSampleRelease
{
    double position = 0.0;
    double increment = 1.0;
    int elapsed = 0; // samples into its release
    bool active = false;
    float velocityGain = 1.0f; // its note's, kept while it fades
};

/** Where a restarted take goes on while it fades out, beside the take's new start. */
struct TakeRelease
{
    int position = -1; // -1: none
    int elapsed = 0; // samples into its release
    float velocityGain = 1.0f; // the note's that started it, kept while it fades
};
/** A playing take's next samples, held a release ahead of it in the engine's own storage, and
    the fade-out of a take whose audio was handed back while it played, made from them. */
struct TakeAhead
{
    int start = 0; // the take's sample the copy begins at
    int count = 0; // samples copied, 0: none
    int channels = 0;
    int retiredCount = 0; // samples of a replaced take still to fade out, 0: none
    int retiredElapsed = 0; // samples into that fade
    float retiredVelocityGain = 1.0f; // the note's that started the replaced take
    // The copy holds the take transposed ahead of time too, at this transposition (also for the
    // replaced take fading out).
    bool transposed = false, retiredTransposed = false;
    float transposition = 0.0f, retiredTransposition = 0.0f;
};
} // namespace marvoli
