/*
 * Fetches a slot's audio buffer and rate from the engine's shared sounds, and makes separate
 * buffer copies of it on request.
 */
#include "StoredSlotAudio.h"

#include "state/StateIds.h"

namespace marvoli::editor
{

StoredSlotAudio StoredSlotAudio::read (const juce::ValueTree& state, const PlaybackEngine& engine, int variation,
                                       int slot)
{
    // Indices out of range, or a state without the slot's binary property, give an empty result
    // before the engine is asked.
    if (! juce::isPositiveAndBelow (variation, numVariations) || ! juce::isPositiveAndBelow (slot, numSlots)
        || ! state.hasProperty (StateIds::slotKeys (variation, slot).binary))
        return {};

    const auto shared = engine.shareSounds();
    const auto& sound = shared.slots[variation][slot];
    return { sound.audio, sound.rate };
}

juce::AudioBuffer<float> StoredSlotAudio::copyAudio() const
{
    return audio != nullptr ? juce::AudioBuffer<float> (*audio) : juce::AudioBuffer<float>();
}

} // namespace marvoli::editor
