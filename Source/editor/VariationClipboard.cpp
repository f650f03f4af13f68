#include "VariationClipboard.h"

#include "audiofile/PreparedSample.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"

namespace marvoli::editor
{

VariationClipboard::VariationClipboard (TarnikAudioProcessor& p)
    : processor (p)
{
}

bool VariationClipboard::slotHoldsFile (const juce::ValueTree& state, int v, int k)
{
    return state.getProperty (StateIds::slotKeys (v, k).filePath).toString().isNotEmpty();
}

void VariationClipboard::copy (int v)
{
    if (! juce::isPositiveAndBelow (v, numVariations))
        return;

    auto& parameters = processor.parameters;
    const auto& state = parameters.state;
    valid = false;

    for (int k = 0; k < numSlots; ++k)
    {
        auto& slot = slots[(size_t) k];
        slot.held = slotHoldsFile (state, v, k);
        if (! slot.held)
            continue; // the old file and volume stay, unused

        const auto path = state.getProperty (StateIds::slotKeys (v, k).filePath).toString();
        slot.file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

        auto* volume = parameters.getParameter (ParameterIDs::slotVolume (v, k));
        slot.volume = volume != nullptr ? volume->convertFrom0to1 (volume->getValue()) : 0.0f;

        slot.storedAudio = processor.getSampleStore().getStoredTake (v, k);
        valid = true;
    }
}

std::optional<VariationClipboard::SlotFlags> VariationClipboard::paste (int v)
{
    if (! valid || ! juce::isPositiveAndBelow (v, numVariations))
        return std::nullopt;

    // Every slot is emptied first, also those the clipboard has nothing for.
    for (int k = 0; k < numSlots; ++k)
        processor.getSampleStore().clearVariationFile (v, k);

    auto& parameters = processor.parameters;
    const auto& state = parameters.state;
    SlotFlags filled {};

    for (int k = 0; k < numSlots; ++k)
    {
        const auto& slot = slots[(size_t) k];
        if (! slot.held)
            continue;

        // The file is read again; a file that has gone (or no longer decodes) since the copy gives
        // way to the audio the copied slot was playing, kept under the same path.
        const bool onDisk = slot.file.existsAsFile();
        if (onDisk)
            processor.getSampleStore().loadVariationFile (v, k, slot.file);

        if (! slotHoldsFile (state, v, k) && slot.file != juce::File() && ! slot.storedAudio.isEmpty())
            processor.getSampleStore().loadVariationAudio (v, k, slot.file, slot.storedAudio);

        if (! onDisk && ! slotHoldsFile (state, v, k))
            continue; // nothing left to paste: the slot stays empty and its volume as it is

        filled[(size_t) k] = true;

        if (auto* volume = parameters.getParameter (ParameterIDs::slotVolume (v, k)))
            volume->setValueNotifyingHost (volume->convertTo0to1 (slot.volume));
    }

    return filled;
}

bool VariationClipboard::clear (int v)
{
    if (! juce::isPositiveAndBelow (v, numVariations))
        return false;

    // The volumes stay where they are, for the next files loaded here.
    for (int k = 0; k < numSlots; ++k)
        processor.getSampleStore().clearVariationFile (v, k);

    return true;
}

} // namespace marvoli::editor
