#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

/** Types and property names of the processor's state tree, defined once. */
namespace marvoli::StateIds
{
inline const juce::Identifier parameters { "Parameters" };

// The parameter tree's children: one "PARAM" per parameter, with its ID and value.
inline const juce::Identifier parameterType { "PARAM" };
inline const juce::Identifier parameterId { "id" };
inline const juce::Identifier parameterValue { "value" };

// Sequencer pattern
inline const juce::Identifier sequencerState { "SequencerState" };
inline const juce::Identifier pad { "Pad" };
inline const juce::Identifier index { "index" };
inline const juce::Identifier value { "value" };

/** "rowEnabled0" … "rowEnabled3". */
inline const juce::Identifier& rowEnabled (int row)
{
    static const juce::Identifier ids[] { "rowEnabled0", "rowEnabled1", "rowEnabled2", "rowEnabled3" };
    jassert (juce::isPositiveAndBelow (row, 4));
    return ids[juce::jlimit (0, 3, row)];
}

/** A row's flag in the pattern; a missing flag means row 0 plays and the other rows are silent. */
inline bool isRowEnabled (const juce::ValueTree& pattern, int row)
{
    const auto& id = rowEnabled (row);
    return pattern.hasProperty (id) ? (bool) pattern.getProperty (id) : row == 0;
}

// Editor and playback
inline const juce::Identifier uiPageNum { "uiPageNum" };
/** The effect rack the window shows (0…7); absent: the first. */
inline const juce::Identifier uiSelectedRack { "uiSelectedRack" };
/** The window's zoom in percent (100, 125, 150 or 200), on top of the host's or desktop's scale;
    absent: 100. */
inline const juce::Identifier uiZoomPercent { "uiZoomPercent" };
inline const juce::Identifier variationPlaybackIndex { "variationPlaybackIndex" };

// Main sample
inline const juce::Identifier mainSampleNumCh { "mainSampleNumCh" };
inline const juce::Identifier mainSampleNumSamples { "mainSampleNumSamples" };
inline const juce::Identifier mainSampleLoaded { "mainSampleLoaded" };
inline const juce::Identifier mainSampleBinary { "mainSampleBinary" };
/** The path of the file the main sample was read from, shown in the window; absent in older
    states and for sounds that came without a file. */
inline const juce::Identifier mainSampleFile { "mainSampleFile" };
/** The rate the main sample was recorded at. Older states lack it: their sounds are taken to be at
    the rate of the session that first plays them. */
inline const juce::Identifier mainSampleRate { "mainSampleRate" };

/** The root properties of slot k of variation v (both counted from 0). */
struct SlotKeys
{
    juce::Identifier filePath; // "variation<v>slot<k>FilePath"
    juce::Identifier binary; // "variation<v>_slot<k>_binary"
    juce::Identifier numCh; // "variation<v>_slot<k>_binary_numCh"
    juce::Identifier numSm; // "variation<v>_slot<k>_binary_numSm"
    juce::Identifier rate; // "variation<v>_slot<k>_binary_rate": the take's own rate, absent in older states
};

/** The keys of slot (v, k), built once for all 24 slots. */
inline const SlotKeys& slotKeys (int variation, int slot)
{
    static const auto table = []
    {
        std::array<SlotKeys, 24> keys;
        for (int v = 0; v < 8; ++v)
        {
            for (int k = 0; k < 3; ++k)
            {
                const auto binary = "variation" + juce::String (v) + "_slot" + juce::String (k) + "_binary";
                keys[(size_t) (v * 3 + k)] = { "variation" + juce::String (v) + "slot" + juce::String (k) + "FilePath",
                                               binary, binary + "_numCh", binary + "_numSm", binary + "_rate" };
            }
        }
        return keys;
    }();

    jassert (juce::isPositiveAndBelow (variation, 8) && juce::isPositiveAndBelow (slot, 3));
    return table[(size_t) (juce::jlimit (0, 7, variation) * 3 + juce::jlimit (0, 2, slot))];
}
} // namespace marvoli::StateIds
