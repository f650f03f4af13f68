/*
 * Takes a snapshot of one variation's slots from the processor and puts a snapshot back. capture
 * reads each slot's path, its stored audio when a path is set, and its volume. install compares a
 * snapshot with a fresh capture and reloads, clears or re-levels only the slots that differ.
 * Equality and byte counts serve the undo history built on these snapshots.
 */
#include "VariationTakes.h"

#include "plugin/PluginProcessor.h"

namespace marvoli::editor
{

bool VariationTakes::Take::sameAs (const Take& other) const noexcept
{
    // The audio is shared with the engine, so one take is the same buffer; never compared sample by sample.
    return path == other.path && audio.audio == other.audio.audio && audio.rate == other.audio.rate;
}

bool VariationTakes::operator== (const VariationTakes& other) const noexcept
{
    if (variation != other.variation)
        return false;

    // Both arrays hold numSlots takes, so indexing other.takes by k stays in range; a volume
    // change alone is enough to make two snapshots differ.
    for (size_t k = 0; k < takes.size(); ++k)
        if (! takes[k].sameAs (other.takes[k]) || takes[k].volume != other.takes[k].volume)
            return false;

    return true;
}

size_t VariationTakes::heldBytes() const noexcept
{
    size_t bytes = sizeof (*this);
    for (const auto& take : takes)
    {
        bytes += (size_t) take.path.getNumBytesAsUTF8();
        // A stereo take of 48000 frames adds 2 × 48000 × 4 = 384000 bytes; a slot without audio
        // counts only its path.
        if (take.audio.audio != nullptr)
            bytes += (size_t) take.audio.audio->getNumChannels() * (size_t) take.audio.audio->getNumSamples()
                     * sizeof (float);
    }
    return bytes;
}

VariationTakes VariationTakes::capture (TarnikAudioProcessor& processor, int v)
{
    VariationTakes result;
    result.variation = v;
    const auto& slots = processor.getSlots();

    for (int k = 0; k < numSlots; ++k)
    {
        auto& take = result.takes[(size_t) k];
        take.path = slots.getFilePath (v, k);
        // An empty path leaves the default StoredTake, so two empty slots compare as the same
        // take.
        if (take.holdsTake())
            take.audio = slots.getStoredTake (v, k);
        take.volume = slots.getVolumeValue (v, k);
    }

    return result;
}

void VariationTakes::install (TarnikAudioProcessor& processor) const
{
    // The current state is read first so that slots that already match get neither a reload nor a
    // clear.
    const auto now = capture (processor, variation);
    auto& slots = processor.getSlots();

    for (int k = 0; k < numSlots; ++k)
    {
        const auto& take = takes[(size_t) k];

        if (! take.sameAs (now.takes[(size_t) k]))
        {
            // The slot is cleared when the take has no path, holds no audio, or has a path that is
            // not absolute.
            if (! take.holdsTake() || take.audio.isEmpty() || ! juce::File::isAbsolutePath (take.path))
            {
                slots.clear (variation, k);
            }
            else
            {
                // A load still under way for the slot is abandoned: it would land on the take put back.
                slots.loadTake (variation, k, juce::File (take.path), take.audio);
            }
        }

        if (slots.getVolumeValue (variation, k) != take.volume)
            slots.setVolumeValue (variation, k, take.volume);
    }
}

} // namespace marvoli::editor
