// The editor's variation clipboard: what the variation menu's Copy, Paste and Clear do.

#include "VariationClipboard.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "VariationMenu.h"
#include "audiofile/PreparedSample.h"
#include "state/Base64Codec.h"
#include "state/InterleavedSampleBlock.h"
#include "state/StateIds.h"

using namespace marvoli;

StoredSlotAudio StoredSlotAudio::read (const juce::ValueTree& state, int variation, int slot)
{
    const auto& keys = StateIds::slotKeys (variation, slot);
    if (! state.hasProperty (keys.binary))
        return {};

    return { state.getProperty (keys.binary).toString(), state.getProperty (keys.numCh),
             state.getProperty (keys.numSm) };
}

juce::AudioBuffer<float> StoredSlotAudio::decode() const
{
    const auto bytes = Base64Codec::decodeToBlock (base64);
    const auto shape = InterleavedSampleBlock::limitShape (numChannels, numFrames, bytes.getSize());
    return InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), shape);
}

namespace
{
bool slotHoldsPath (const juce::ValueTree& state, int v, int k)
{
    return state.getProperty (StateIds::slotKeys (v, k).filePath).toString().isNotEmpty();
}
} // namespace

void TarnikAudioProcessorEditor::copyVariation (int v)
{
    if (! juce::isPositiveAndBelow (v, numVariations))
        return;

    const auto& state = parameters.state;
    clipboardValid = false;

    for (int k = 0; k < numSlots; ++k)
    {
        clipboardHasSlot[k] = slotButtons[v][k] != nullptr && slotButtons[v][k]->hasFile;
        if (! clipboardHasSlot[k])
            continue; // the old file and volume stay, unused

        const auto path = state.getProperty (StateIds::slotKeys (v, k).filePath).toString();
        clipboardFiles[k] = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

        auto* volume = parameters.getParameter (ParameterIDs::slotVolume (v, k));
        clipboardVolumes[k] = volume != nullptr ? volume->convertFrom0to1 (volume->getValue()) : 0.0f;

        clipboardStoredAudio[k] = StoredSlotAudio::read (state, v, k);
        clipboardStoredAudio[k].rate = processor.getEngine().getSlotRate (v, k);
    }

    clipboardValid = clipboardHasSlot[0] || clipboardHasSlot[1] || clipboardHasSlot[2];
}

void TarnikAudioProcessorEditor::pasteVariation (int v)
{
    if (! clipboardValid || ! juce::isPositiveAndBelow (v, numVariations))
        return;

    // Every slot is emptied first, also those the clipboard has nothing for.
    for (int k = 0; k < numSlots; ++k)
    {
        slotButtons[v][k]->markEmpty();
        processor.clearVariationFile (v, k);
    }

    const auto& state = parameters.state;

    for (int k = 0; k < numSlots; ++k)
    {
        if (! clipboardHasSlot[k])
            continue;

        // The file is read again; a file that has gone (or no longer decodes) since the copy gives
        // way to the audio the copied slot was playing, kept under the same path.
        const auto& file = clipboardFiles[k];
        const bool onDisk = file.existsAsFile();
        if (onDisk)
            processor.loadVariationFile (v, k, file);

        if (! slotHoldsPath (state, v, k) && file != juce::File() && ! clipboardStoredAudio[k].isEmpty())
            processor.loadVariationFile (
                v, k,
                PreparedSample::slotFromAudio (file, clipboardStoredAudio[k].decode(), clipboardStoredAudio[k].rate));

        if (! onDisk && ! slotHoldsPath (state, v, k))
            continue; // nothing left to paste: the slot stays empty and its volume as it is

        slotButtons[v][k]->markLoaded();

        if (auto* volume = parameters.getParameter (ParameterIDs::slotVolume (v, k)))
            volume->setValueNotifyingHost (volume->convertTo0to1 (clipboardVolumes[k]));
    }

    refreshSlotVisibility (v);
}

void TarnikAudioProcessorEditor::clearVariation (int v)
{
    if (! juce::isPositiveAndBelow (v, numVariations))
        return;

    // The volumes stay where they are, for the next files loaded here.
    for (int k = 0; k < numSlots; ++k)
    {
        slotButtons[v][k]->markEmpty();
        processor.clearVariationFile (v, k);
    }

    refreshSlotVisibility (v);
}

void TarnikAudioProcessorEditor::showVariationMenu (int v)
{
    variationMenuOpen = true;
    VariationMenu::show (*this,
                         [this, v] (int result)
                         {
                             variationMenuOpen = false;
                             handleVariationMenuResult (v, result);
                         });
}

void TarnikAudioProcessorEditor::handleVariationMenuResult (int v, int result)
{
    switch (result)
    {
        case VariationMenu::copy:
            copyVariation (v);
            break;
        case VariationMenu::paste:
            pasteVariation (v);
            break;
        case VariationMenu::clear:
            clearVariation (v);
            break;
        default:
            break; // dismissed
    }
}
