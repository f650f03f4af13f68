/*
 * Binds the model to the "SequencerState" child of a state tree, building a default pattern there
 * when the tree has none, and copies each row's enabled flag from the tree into rowEnabled. The
 * constructor and rebind take the same path, findOrCreateState then readRows; setRowEnabled writes
 * the array, then the tree, then calls onRowEnabledChanged.
 */
#include "SequencerModel.h"

#include "state/StateIds.h"

using namespace marvoli;

SequencerModel::SequencerModel (juce::ValueTree root)
    : sequencerState (findOrCreateState (std::move (root)))
{
    readRows();
}

void SequencerModel::rebind (juce::ValueTree root)
{
    sequencerState = findOrCreateState (std::move (root));
    readRows();
    // A step index from the previous pattern means nothing in the restored one, so playback starts
    // over.
    currentStep = 0;
}

void SequencerModel::readRows()
{
    for (int r = 0; r < numRows; ++r)
        rowEnabled[r] = StateIds::isRowEnabled (sequencerState, r);
}

void SequencerModel::setRowEnabled (int row, bool enabled)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    rowEnabled[row] = enabled;
    sequencerState.setProperty (StateIds::rowEnabled (row), enabled, nullptr);

    if (onRowEnabledChanged)
        onRowEnabledChanged (row, enabled);
}

juce::ValueTree SequencerModel::getPad (int step) const
{
    return juce::isPositiveAndBelow (step, getNumSteps()) ? sequencerState.getChild (step) : juce::ValueTree();
}

juce::ValueTree SequencerModel::findOrCreateState (juce::ValueTree root)
{
    auto state = root.getChildWithName (StateIds::sequencerState);
    if (state.isValid())
        return state;

    state = juce::ValueTree (StateIds::sequencerState);
    for (int i = 0; i < numSteps; ++i)
    {
        juce::ValueTree pad (StateIds::pad);
        pad.setProperty (StateIds::index, i, nullptr);
        // Each row repeats 1..stepsPerRow; with stepsPerRow of 8, step 9 gets value 2.
        pad.setProperty (StateIds::value, (i % stepsPerRow) + 1, nullptr);
        state.appendChild (pad, nullptr);
    }
    root.appendChild (state, nullptr);
    return state;
}
