#pragma once

#include "SlotSounds.h"
#include "engine/Counts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <optional>

namespace marvoli
{

/** The takes of the variations' slots and the main sample's file as the window shows and edits
    them (message thread): what each slot holds, its volume, its stored audio, and the copy and
    paste of a whole variation. It reads the state tree and the slot-volume parameters and changes
    sounds only through `SlotSounds`, whose owner records each change in the tree. Slots are
    counted from 0; a slot outside the 8 × 3 reads as empty and ignores changes. */
class SlotsModel
{
public:
    /** The slot-volume parameter of slot k of variation v (in dB), as the parameter tree names it. */
    using VolumeParameterLookup = std::function<juce::RangedAudioParameter*(int variation, int slot)>;

    /** Works on the state tree `root` (which must outlive the model, and may be replaced by a
        restore), the sounds' owner and the slots' volume parameters. */
    SlotsModel (juce::ValueTree& root, SlotSounds& sounds, const VolumeParameterLookup& volumeParameter);

    /** The full path of the slot's file; empty when the slot holds no take. */
    juce::String getFilePath (int variation, int slot) const;

    /** The last part of the slot's path (what the slot's caption shows); empty when it holds none. */
    juce::String getFileName (int variation, int slot) const;

    /** Whether the slot holds a take: the state names a file for it. */
    bool holdsTake (int variation, int slot) const;

    /** The slot's volume in dB (0 for a slot outside the variations). */
    float getVolume (int variation, int slot) const;

    /** Sets the slot's volume in dB, telling the host. */
    void setVolume (int variation, int slot, float decibels);

    /** The slot-volume parameter's normalised value (0…1), as the host sees it. */
    float getVolumeValue (int variation, int slot) const;

    /** Sets the slot-volume parameter's normalised value, telling the host. */
    void setVolumeValue (int variation, int slot, float normalised);

    /** The audio the slot plays and saves, shared; empty where the state stores none for it. */
    StoredTake getStoredTake (int variation, int slot) const;

    /** Replaces the slot's take with the file's audio (a file that does not decode changes nothing). */
    void loadFile (int variation, int slot, const juce::File& file);

    /** Gives the slot a copy of `take` under the path `file` (no file is read). */
    void loadTake (int variation, int slot, const juce::File& file, const StoredTake& take);

    /** Empties the slot; its volume stays. */
    void clear (int variation, int slot);

    /** Empties every slot of a variation; the volumes stay. False for a variation that does not exist. */
    bool clearVariation (int variation);

    /** The full path of the file the main sample was read from; empty when it came without one. */
    juce::String getMainSamplePath() const;

    /** The last part of the main sample's path; empty when it came without a file. */
    juce::String getMainSampleFileName() const;

    //==============================================================================
    /** For each slot of a variation: whether it holds a take. */
    using SlotFlags = std::array<bool, numSlots>;

    /** What copying a variation took: for each slot that held a take, its file, volume (dB) and
        stored audio. Empty when the variation held none. */
    struct VariationCopy
    {
        struct Slot
        {
            bool held = false;
            juce::File file;
            float volume = 0.0f;
            StoredTake storedAudio;
        };

        std::array<Slot, numSlots> slots;

        bool isEmpty() const noexcept;
    };

    /** The slots of a variation that hold a take, as they are now; empty for a variation without
        any (or one that does not exist). */
    VariationCopy copyVariation (int variation) const;

    /** Replaces the variation's slots with the copy's: every slot is emptied first, then each
        copied take is read again from its file, or, where the file has gone or no longer decodes,
        installed from the audio the copied slot played, under the same path; a slot that gets a
        take takes the copied volume. Returns which slots hold a take afterwards; nothing (and no
        change) for an empty copy or a variation that does not exist. */
    std::optional<SlotFlags> pasteVariation (int variation, const VariationCopy& copy);

private:
    static bool isSlot (int variation, int slot) noexcept;
    juce::RangedAudioParameter* volumeParameter (int variation, int slot) const;

    juce::ValueTree& root;
    SlotSounds& sounds;
    std::array<juce::RangedAudioParameter*, (size_t) (numVariations* numSlots)> volumes {};

    JUCE_DECLARE_NON_COPYABLE (SlotsModel)
};

} // namespace marvoli
