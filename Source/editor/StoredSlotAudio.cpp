#include "StoredSlotAudio.h"

using namespace marvoli;

StoredSlotAudio StoredSlotAudio::read (const PlaybackEngine& engine, int variation, int slot)
{
    if (! juce::isPositiveAndBelow (variation, numVariations) || ! juce::isPositiveAndBelow (slot, numSlots))
        return {};

    const auto shared = engine.shareSounds();
    const auto& sound = shared.slots[variation][slot];
    return { sound.audio, sound.rate };
}

juce::AudioBuffer<float> StoredSlotAudio::copyAudio() const
{
    return audio != nullptr ? juce::AudioBuffer<float> (*audio) : juce::AudioBuffer<float>();
}
