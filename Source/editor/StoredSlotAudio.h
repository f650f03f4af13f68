#pragma once

#include "engine/PlaybackEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace marvoli::editor
{

/** A slot's audio as the processor plays (and saves) it, taken along when a variation is copied.
    A copied take whose file has gone by the time it is pasted is pasted from here. The audio is
    shared with the slot, not duplicated, and stays as it was copied whatever the slot does next. */
struct StoredSlotAudio
{
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double rate = 0.0; // the rate it was recorded at (0: the session's)

    bool isEmpty() const noexcept { return audio == nullptr; }

    /** What the engine holds for slot k of variation v (both from 0), where the state stores audio
        for the slot; empty otherwise. */
    static StoredSlotAudio read (const juce::ValueTree& state, const marvoli::PlaybackEngine& engine, int variation,
                                 int slot);

    /** A copy of the audio, for a slot of its own. */
    juce::AudioBuffer<float> copyAudio() const;
};

} // namespace marvoli::editor
