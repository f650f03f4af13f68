#pragma once

#include "state/StateFormat.h"

#include <juce_data_structures/juce_data_structures.h>

/** The tree of a state the app saved (invalid when the bytes are not a state). */
inline juce::ValueTree savedTree (const juce::MemoryBlock& state)
{
    auto result = marvoli::StateFormat::read (state.getData(), state.getSize(), "mainSampleData");
    return result.has_value() ? result->tree : juce::ValueTree();
}

/** A parameter's saved value in such a tree (-1000 when it is missing). */
inline float savedParameter (const juce::ValueTree& tree, const juce::String& id)
{
    return (float) tree.getChildWithProperty ("id", id).getProperty ("value", -1000.0f);
}
