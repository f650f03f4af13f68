#pragma once

#include "../../support/AudioFixtures.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

/** A saved project whose main sample is `seconds` of stereo at 48 kHz: about 0.5 MB of state a
    second of sound, which the app takes a moment to open and, once changed, to write. */
inline juce::MemoryBlock stateWithLongMainSample (int seconds)
{
    AudioFixtures files;
    juce::AudioBuffer<float> sound (2, seconds * 48000);
    for (int c = 0; c < 2; ++c)
    {
        auto* samples = sound.getWritePointer (c);
        for (int i = 0; i < sound.getNumSamples(); ++i)
            samples[i] = 0.25f * std::sin (0.01f * (float) i * (float) (c + 1));
    }
    const auto wav = files.writeWav ("long.wav", sound, 48000.0, 16);
    sound.setSize (0, 0); // the donor holds its own copy

    TarnikAudioProcessor donor;
    donor.getSampleStore().loadMainSample (wav);
    juce::MemoryBlock state;
    donor.getStateInformation (state);
    return state;
}
