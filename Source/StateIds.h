/*
 * Names the node types and properties of the processor's state tree as juce::Identifier constants,
 * so every part that reads or writes the tree uses the same spelling.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Types and property names of the processor's state tree, defined once. */
namespace marvoli::StateIds
{
inline const juce::Identifier parameters { "Parameters" };

// Sequencer pattern
inline const juce::Identifier sequencerState { "SequencerState" };
inline const juce::Identifier pad { "Pad" };
inline const juce::Identifier index { "index" };
inline const juce::Identifier value { "value" };

/** "rowEnabled0" … "rowEnabled3". */
inline const juce::Identifier& rowEnabled (int row)
{
    // The array is built once, on the first call, and lives for the rest of the program, so the
    // returned reference never dangles.
    static const juce::Identifier ids[] { "rowEnabled0", "rowEnabled1", "rowEnabled2", "rowEnabled3" };
    jassert (juce::isPositiveAndBelow (row, 4));
    // Where the assertion is compiled out, a row outside 0..3 is clamped: row 7 gives
    // "rowEnabled3" and -1 gives "rowEnabled0".
    return ids[juce::jlimit (0, 3, row)];
}

// Editor and playback
inline const juce::Identifier uiPageNum { "uiPageNum" };
inline const juce::Identifier variationPlaybackIndex { "variationPlaybackIndex" };

// Main sample
inline const juce::Identifier mainSampleNumCh { "mainSampleNumCh" };
inline const juce::Identifier mainSampleNumSamples { "mainSampleNumSamples" };
inline const juce::Identifier mainSampleLoaded { "mainSampleLoaded" };
inline const juce::Identifier mainSampleBinary { "mainSampleBinary" };
} // namespace marvoli::StateIds
