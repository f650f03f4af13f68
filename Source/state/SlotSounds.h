#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace marvoli
{

/** A take's audio as it plays and saves, shared rather than copied: it stays as it was taken
    whatever its slot does next. */
struct StoredTake
{
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double rate = 0.0; // the rate it was recorded at (0: the session's)

    bool isEmpty() const noexcept { return audio == nullptr; }

    /** A copy of the audio, for a slot of its own. */
    juce::AudioBuffer<float> copyAudio() const
    {
        return audio != nullptr ? juce::AudioBuffer<float> (*audio) : juce::AudioBuffer<float>();
    }
};

/** What the window's models may do to the takes of the slots (message thread): the owner of the
    sounds decodes, hands over and records each change. Slots are counted from 0. */
class SlotSounds
{
public:
    virtual ~SlotSounds() = default;

    /** Replaces the slot's take with the file's audio; a file that cannot be decoded changes nothing. */
    virtual void loadVariationFile (int v, int k, const juce::File& file) = 0;

    /** Gives the slot a copy of `take` under the path `file`. */
    virtual void loadVariationAudio (int v, int k, const juce::File& file, const StoredTake& take) = 0;

    /** Empties the slot. */
    virtual void clearVariationFile (int v, int k) = 0;

    /** The audio the slot plays and saves, where the state stores audio for it; empty otherwise. */
    virtual StoredTake getStoredTake (int v, int k) const = 0;
};

} // namespace marvoli
