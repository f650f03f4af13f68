#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

/** A slot's audio as the state tree keeps it (Base64 of the interleaved frames and the shape),
    taken along when a variation is copied. A copied take whose file has gone by the time it is
    pasted is pasted from here. The text is shared with the tree, not duplicated. */
struct StoredSlotAudio
{
    juce::String base64;
    int numChannels = 0;
    int numFrames = 0;
    double rate = 0.0; // the rate it was recorded at (0: the session's)

    bool isEmpty() const noexcept { return base64.isEmpty(); }

    /** What the state tree holds for slot k of variation v (both from 0); empty if nothing. */
    static StoredSlotAudio read (const juce::ValueTree& state, int variation, int slot);

    /** The audio, with the shape checked against the data as a restore checks it. */
    juce::AudioBuffer<float> decode() const;
};
