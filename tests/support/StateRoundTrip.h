#pragma once

#include "plugin/PluginProcessor.h"

/** A processor's saved state, as a host takes and gives it back. */
namespace marvoli::test
{
inline juce::MemoryBlock save (TarnikAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restore (TarnikAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace marvoli::test

#include "state/Base64Codec.h"
#include "state/StateFormat.h"
#include "state/StateIds.h"

namespace marvoli::test
{
/** The tree a save of p writes (sounds' texts included), read back. */
inline juce::ValueTree savedTree (TarnikAudioProcessor& p)
{
    const auto block = save (p);
    const auto read = StateFormat::read (block.getData(), block.getSize(), StateIds::mainSampleBinary);
    return read ? read->tree : juce::ValueTree();
}

/** The bytes a save of p stores for a sound (the main sample's key or a slot's binary key). */
inline juce::MemoryBlock savedSoundBytes (TarnikAudioProcessor& p, const juce::Identifier& key)
{
    return Base64Codec::decodeToBlock (savedTree (p).getProperty (key).toString());
}
} // namespace marvoli::test
