/*
 * Keeps the step pattern inside the shared state tree and lets the grid's steps follow single
 * pads. SequencerModel holds only a reference to the root tree and looks up the "SequencerState"
 * child on every call, so a child replaced in that tree is seen at once. It creates the child when
 * it is missing, on construction and in ensurePattern. PadFollower listens to one "Pad" and
 * reports every change to its "value", undo included. After the pattern is replaced, `follow` must
 * be handed the new pad, or the follower keeps listening to the old tree.
 */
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
    // jmin keeps getPad inside the pattern: a tree with fewer pads than numSteps reports its own
    // count, and a longer one is cut to numSteps.
    return juce::jmin (numSteps, getState().getNumChildren());
}

juce::ValueTree SequencerModel::getPad (int step) const
{
    return juce::isPositiveAndBelow (step, getNumSteps()) ? getState().getChild (step) : juce::ValueTree();
}

void SequencerModel::ensurePattern()
{
    findOrCreateState (root);
}

juce::ValueTree& SequencerModel::withInitialPattern (juce::ValueTree& root)
{
    // Flags are written only when the pattern is created here; an existing pattern keeps whatever
    // flags it has, even none.
    if (! root.getChildWithName (StateIds::sequencerState).isValid())
    {
        auto state = findOrCreateState (root);
        for (int r = 0; r < numRows; ++r)
            state.setProperty (StateIds::rowEnabled (r), r == 0, nullptr);
    }
    return root;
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
        // With 8 steps per row, pad 0 names 1, pad 7 names 8 and pad 8 names 1 again, so each row
        // runs through the variations in order.
        pad.setProperty (StateIds::value, (i % stepsPerRow) + 1, nullptr);
        state.appendChild (pad, nullptr);
    }
    // The child is appended only once it is filled, so listeners on root hear one child added
    // rather than each pad.
    root.appendChild (state, nullptr);
    return state;
}

//==============================================================================
PadFollower::PadFollower (juce::ValueTree padToFollow)
    : pad (std::move (padToFollow))
{
    pad.addListener (this);
}

PadFollower::~PadFollower()
{
    pad.removeListener (this);
}

bool PadFollower::follow (juce::ValueTree newPad)
{
    // ValueTree equality compares the shared object, so a pad with equal properties that belongs
    // to another tree still counts as new.
    if (newPad == pad)
        return false;

    // The listener moves before the swap, so the old tree never calls back into this follower.
    pad.removeListener (this);
    pad = std::move (newPad);
    pad.addListener (this);
    return true;
}

int PadFollower::getValue() const
{
    return pad.getProperty (StateIds::value, 1);
}

bool PadFollower::setValue (int value, juce::UndoManager* history, const juce::String& stepName)
{
    // The hasProperty check lets a 1 be written to a pad that stores none; otherwise getValue's
    // default of 1 would make it look unchanged.
    if (getValue() == value && pad.hasProperty (StateIds::value))
        return false;

    // Without a history no transaction is begun; with one, each call that writes becomes its own
    // undo step.
    if (history != nullptr)
        history->beginNewTransaction (stepName);
    pad.setProperty (StateIds::value, value, history);
    return true;
}

void PadFollower::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A listener also hears changes below the tree it is attached to, so the check on `tree` keeps
    // out anything that is not the pad itself.
    if (tree == pad && property == StateIds::value && onValueChanged)
        onValueChanged();
}

} // namespace marvoli
