#pragma once

#include "engine/Counts.h"
#include "engine/PlaybackEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>

namespace marvoli
{

/** A saved state decoded into everything a restore installs, before anything is replaced. */
struct SavedProject
{
    /** A take read again from its file: the slot's properties are rewritten from it. */
    struct SlotFile
    {
        juce::File file;
    };

    /** The tree, in which a sound's Base64 text is replaced by a void value wherever the sound
        gives that text back when a save encodes it: each sound is held once, as the audio that
        plays. A text that it would not give back (a shape that does not match the data, damaged
        text) stays, and a save writes it as it came. */
    juce::ValueTree tree;
    bool mainSampleStored = false; // a save writes the main sample's text (its data was not empty)
    /** The main sample's stored block where its audio does not give it back; null otherwise. */
    std::shared_ptr<const juce::MemoryBlock> mainSampleVerbatim;
    PlaybackEngine::RestoredSounds sounds;
    std::optional<SlotFile> slotFiles[numVariations][numSlots];

    /** Reads a take's file again: true with its audio and the rate it was recorded at, false when
        it cannot. */
    using SlotFileReader = std::function<bool (const juce::File&, juce::AudioBuffer<float>& audio, double& rate)>;

    /** Decodes a state written by `StateFormat::write` whose tree is of the plug-in's type, or
        nothing. A take whose absolute path `readSlotFile` can still read gets that file's audio;
        otherwise its saved audio. A slot the state does not describe stays empty in `sounds`, so
        that what plays is what saves. A sound's rate comes from its key, or is 0 (the session's)
        where an older state has none. Runs on any thread; touches nothing but what it returns. */
    static std::optional<SavedProject> decode (const void* data, size_t sizeInBytes,
                                               const SlotFileReader& readSlotFile);
};

} // namespace marvoli
