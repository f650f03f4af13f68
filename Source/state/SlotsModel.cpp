/*
 * Gives the window a checked view of the variations' slots. Reads go to the per-slot file paths in
 * the state tree and to the slot-volume parameters, and every change to a take is passed to
 * SlotSounds. A slot holds a take exactly when the tree names a non-empty path for it. Paste
 * therefore reads that path again after each SlotSounds call instead of trusting the call. Copy
 * and paste work on whole variations: copyVariation records the path, dB volume and shared audio
 * of each held slot, and pasteVariation rebuilds the variation from that record.
 */
#include "SlotsModel.h"

#include "StateIds.h"

#include <algorithm>

namespace marvoli
{

SlotsModel::SlotsModel (juce::ValueTree& rootToRead, SlotSounds& slotSounds,
                        const VolumeParameterLookup& volumeParameterOf)
    : root (rootToRead),
      sounds (slotSounds)
{
    // The lookup is called once per slot and the pointers are kept. Slot (v, k) sits at v *
    // numSlots + k; with 3 slots, variation 2 slot 1 is entry 7. A null result leaves that slot's
    // getters reading 0 and its setters doing nothing.
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            volumes[(size_t) (v * numSlots + k)] = volumeParameterOf (v, k);
}

bool SlotsModel::isSlot (int variation, int slot) noexcept
{
    // isPositiveAndBelow also rejects negatives, so one call covers both ends of each range.
    return juce::isPositiveAndBelow (variation, numVariations) && juce::isPositiveAndBelow (slot, numSlots);
}

juce::RangedAudioParameter* SlotsModel::volumeParameter (int variation, int slot) const
{
    return isSlot (variation, slot) ? volumes[(size_t) (variation * numSlots + slot)] : nullptr;
}

juce::String SlotsModel::getFilePath (int variation, int slot) const
{
    return isSlot (variation, slot) ? root.getProperty (StateIds::slotKeys (variation, slot).filePath).toString()
                                    : juce::String();
}

juce::String SlotsModel::getFileName (int variation, int slot) const
{
    // createFileWithoutCheckingPath accepts the empty path of an empty slot, whose file name is
    // then empty too.
    return juce::File::createFileWithoutCheckingPath (getFilePath (variation, slot)).getFileName();
}

bool SlotsModel::holdsTake (int variation, int slot) const
{
    return getFilePath (variation, slot).isNotEmpty();
}

float SlotsModel::getVolume (int variation, int slot) const
{
    const auto* volume = volumeParameter (variation, slot);
    // The parameter keeps a normalised 0…1 value; its range converts that back to dB.
    return volume != nullptr ? volume->convertFrom0to1 (volume->getValue()) : 0.0f;
}

void SlotsModel::setVolume (int variation, int slot, float decibels)
{
    if (auto* volume = volumeParameter (variation, slot))
        volume->setValueNotifyingHost (volume->convertTo0to1 (decibels));
}

float SlotsModel::getVolumeValue (int variation, int slot) const
{
    const auto* volume = volumeParameter (variation, slot);
    return volume != nullptr ? volume->getValue() : 0.0f;
}

void SlotsModel::setVolumeValue (int variation, int slot, float normalised)
{
    if (auto* volume = volumeParameter (variation, slot))
        volume->setValueNotifyingHost (normalised);
}

StoredTake SlotsModel::getStoredTake (int variation, int slot) const
{
    // Slots out of range are answered here, so the calls this class makes to SlotSounds carry
    // valid indices only.
    return isSlot (variation, slot) ? sounds.getStoredTake (variation, slot) : StoredTake();
}

void SlotsModel::loadFile (int variation, int slot, const juce::File& file)
{
    if (isSlot (variation, slot))
        sounds.loadVariationFile (variation, slot, file);
}

void SlotsModel::loadTake (int variation, int slot, const juce::File& file, const StoredTake& take)
{
    if (isSlot (variation, slot))
        sounds.loadVariationAudio (variation, slot, file, take);
}

void SlotsModel::clear (int variation, int slot)
{
    if (isSlot (variation, slot))
        sounds.clearVariationFile (variation, slot);
}

bool SlotsModel::clearVariation (int variation)
{
    if (! juce::isPositiveAndBelow (variation, numVariations))
        return false;

    for (int k = 0; k < numSlots; ++k)
        sounds.clearVariationFile (variation, k);

    return true;
}

juce::String SlotsModel::getMainSamplePath() const
{
    return root.getProperty (StateIds::mainSampleFile).toString();
}

juce::String SlotsModel::getMainSampleFileName() const
{
    return juce::File::createFileWithoutCheckingPath (getMainSamplePath()).getFileName();
}

//==============================================================================
bool SlotsModel::VariationCopy::isEmpty() const noexcept
{
    // Only the held flags count; files, volumes or audio left in unheld slots do not make a copy
    // non-empty.
    return std::none_of (slots.begin(), slots.end(), [] (const Slot& slot) { return slot.held; });
}

SlotsModel::VariationCopy SlotsModel::copyVariation (int variation) const
{
    VariationCopy copy;
    if (! juce::isPositiveAndBelow (variation, numVariations))
        return copy;

    for (int k = 0; k < numSlots; ++k)
    {
        auto& slot = copy.slots[(size_t) k];
        slot.held = holdsTake (variation, k);
        if (! slot.held)
            continue;

        const auto path = getFilePath (variation, k);
        // A relative or empty path becomes an empty File. Paste then neither reads it nor installs
        // the stored audio under it, so that slot stays empty.
        slot.file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        slot.volume = getVolume (variation, k);
        // Only the shared pointer is copied, so the copy keeps the audio even after the slot is
        // cleared or reloaded.
        slot.storedAudio = getStoredTake (variation, k);
    }

    return copy;
}

std::optional<SlotsModel::SlotFlags> SlotsModel::pasteVariation (int variation, const VariationCopy& copy)
{
    // The short-circuit means an empty copy returns before clearVariation, leaving the variation
    // untouched.
    if (copy.isEmpty() || ! clearVariation (variation)) // every slot emptied, also those the copy has nothing for
        return std::nullopt;

    SlotFlags filled {};

    for (int k = 0; k < numSlots; ++k)
    {
        const auto& slot = copy.slots[(size_t) k];
        if (! slot.held)
            continue;

        // The file is read again; a file that has gone (or no longer decodes) since the copy gives
        // way to the audio the copied slot was playing, kept under the same path.
        const bool onDisk = slot.file.existsAsFile();
        if (onDisk)
            sounds.loadVariationFile (variation, k, slot.file);

        // holdsTake is checked after the load because loadVariationFile changes nothing for a file
        // that does not decode. Example: a deleted file gives onDisk false and no load, so the
        // stored audio goes in under the copied path.
        if (! holdsTake (variation, k) && slot.file != juce::File() && ! slot.storedAudio.isEmpty())
            sounds.loadVariationAudio (variation, k, slot.file, slot.storedAudio);

        if (! onDisk && ! holdsTake (variation, k))
            continue; // nothing left to paste: the slot stays empty and its volume as it is

        filled[(size_t) k] = true;
        // The volume is set only after the take is in place, so a skipped slot keeps its own
        // volume.
        setVolume (variation, k, slot.volume);
    }

    return filled;
}

} // namespace marvoli
