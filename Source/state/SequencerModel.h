#pragma once

#include "engine/Counts.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace marvoli
{

/** The step pattern as the message thread edits it: the "SequencerState" child of the state tree
    (32 "Pad" children in 4 rows of 8 steps, each naming the variation 1..8 its step plays, and the
    "rowEnabled<r>" flags). It keeps no copy: every read goes to the tree, so it follows a restored
    state by itself. The audio thread never sees it (it reads the engine's pattern view). */
class SequencerModel
{
public:
    /** Works on the pattern of `root` (which must outlive the model), creating a fresh one when it
        has none. */
    explicit SequencerModel (juce::ValueTree& root);

    /** Switches a row: the tree's "rowEnabled<row>" and the callback. A row outside 0..3 is refused. */
    void setRowEnabled (int row, bool enabled);

    /** A row's flag; a missing flag means row 0 plays and the other rows are silent. */
    bool isRowEnabled (int row) const;

    /** The number of steps the pattern holds (normally 32). */
    int getNumSteps() const;

    /** The "Pad" of step s, or an invalid tree outside the pattern. */
    juce::ValueTree getPad (int step) const;

    /** Finds the "SequencerState" child of the tree's root, appending a fresh one (32 pads with
        "value" (i mod 8) + 1, no row flags) when absent. */
    static juce::ValueTree findOrCreateState (juce::ValueTree root);

    std::function<void (int row, bool enabled)> onRowEnabledChanged;

private:
    juce::ValueTree getState() const;

    juce::ValueTree& root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerModel)
};

} // namespace marvoli
