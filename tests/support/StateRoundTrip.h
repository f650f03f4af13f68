#pragma once

#include "PluginProcessor.h"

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
