#pragma once

#include "Parameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** The step sequencer's pattern model: the steps the playback engine walks through, the row
    switches and the step played last.

    Plain data around the pattern in the state tree ("SequencerState": 32 "Pad" children in 4 rows
    of 8 steps, each naming the variation 1..8 its step plays, and the "rowEnabled<r>" flags). It
    owns nothing of the window and posts nothing, so any thread may build, rebind or destroy it;
    the window shows the same pattern through its own `Sequencer` panel. */
class SequencerModel
{
public:
    /** Binds to the pattern of the state tree's root, creating a fresh one when it has none. */
    explicit SequencerModel (juce::ValueTree root);

    /** Binds to the pattern of another root (a restored state): rows read again, current step 0. */
    void rebind (juce::ValueTree root);

    /** Switches a row: the flag here, the tree's "rowEnabled<row>" and the callback. A row outside
        0..3 is refused. */
    void setRowEnabled (int row, bool enabled);

    /** The number of steps the pattern holds (normally 32). */
    int getNumSteps() const { return juce::jmin (marvoli::numSteps, sequencerState.getNumChildren()); }

    /** The "Pad" of step s, or an invalid tree outside the pattern. */
    juce::ValueTree getPad (int step) const;

    /** Finds the "SequencerState" child of the tree's root, appending a fresh one (32 pads with
        "value" (i mod 8) + 1, no row flags) when absent. */
    static juce::ValueTree findOrCreateState (juce::ValueTree root);

    std::function<void (int row, bool enabled)> onRowEnabledChanged;

    juce::ValueTree sequencerState;
    bool rowEnabled[marvoli::numRows] {};
    int currentStep = 0; // the step played last; -1 after a rewind

private:
    void readRows();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerModel)
};
