#include "SequencerModel.h"

#include "StateIds.h"

namespace marvoli
{

SequencerModel::SequencerModel (juce::ValueTree& rootToEdit)
    : root (rootToEdit)
{
    findOrCreateState (root);
}

juce::ValueTree SequencerModel::getState() const
{
    return root.getChildWithName (StateIds::sequencerState);
}

void SequencerModel::setRowEnabled (int row, bool enabled)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    findOrCreateState (root).setProperty (StateIds::rowEnabled (row), enabled, nullptr);

    if (onRowEnabledChanged)
        onRowEnabledChanged (row, enabled);
}

bool SequencerModel::isRowEnabled (int row) const
{
    return juce::isPositiveAndBelow (row, numRows) && StateIds::isRowEnabled (getState(), row);
}

int SequencerModel::getNumSteps() const
{
    return juce::jmin (numSteps, getState().getNumChildren());
}

juce::ValueTree SequencerModel::getPad (int step) const
{
    return juce::isPositiveAndBelow (step, getNumSteps()) ? getState().getChild (step) : juce::ValueTree();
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
        pad.setProperty (StateIds::value, (i % stepsPerRow) + 1, nullptr);
        state.appendChild (pad, nullptr);
    }
    root.appendChild (state, nullptr);
    return state;
}

} // namespace marvoli
