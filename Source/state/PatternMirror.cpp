/*
 * Copies the tree's sequencer pattern into the engine's PatternView on the message thread. The
 * constructor starts listening and fills the view at once. A property change then updates one row
 * flag or one pad, while an added, removed or reordered child, or a redirect, re-reads everything
 * through refresh. The static fill lets a restore fill the view from a tree no other thread holds.
 */
#include "PatternMirror.h"

#include "StateIds.h"

namespace marvoli
{

PatternMirror::PatternMirror (juce::ValueTree& rootToMirror, PatternView& viewToFill)
    : root (rootToMirror),
      view (viewToFill)
{
    root.addListener (this);
    refresh();
}

PatternMirror::~PatternMirror()
{
    root.removeListener (this);
}

void PatternMirror::refresh()
{
    // Cached so that callbacks can match trees against it. It is invalid while root has no
    // SequencerState.
    pattern = root.getChildWithName (StateIds::sequencerState);
    fill (root, view);
}

void PatternMirror::fill (const juce::ValueTree& root, PatternView& view)
{
    const auto pattern = root.getChildWithName (StateIds::sequencerState);

    for (int r = 0; r < numRows; ++r)
        view.setRowEnabled (r, StateIds::isRowEnabled (pattern, r));

    // Children past numSteps are ignored. A pattern with 5 children sets the step count to 5.
    const int count = juce::jmin (numSteps, pattern.getNumChildren());
    for (int s = 0; s < count; ++s)
        view.setPadValue (s, (int) pattern.getChild (s).getProperty (StateIds::value, 0));

    view.setNumSteps (count);
}

void PatternMirror::readRow (int row)
{
    view.setRowEnabled (row, StateIds::isRowEnabled (pattern, row));
}

void PatternMirror::readPad (int step)
{
    view.setPadValue (step, (int) pattern.getChild (step).getProperty (StateIds::value, 0));
}

void PatternMirror::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == pattern)
    {
        for (int r = 0; r < numRows; ++r)
            if (property == StateIds::rowEnabled (r))
                readRow (r);
    }
    else if (property == StateIds::value && tree.getParent() == pattern && pattern.isValid())
    {
        const int step = pattern.indexOf (tree);
        if (juce::isPositiveAndBelow (step, numSteps))
            readPad (step);
    }
}

void PatternMirror::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // A SequencerState added to root, or a step added to it, changes what is mirrored, so the
    // whole view is read again.
    if (parent == pattern || parent == root)
        refresh();
}

void PatternMirror::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == pattern || parent == root)
        refresh();
}

void PatternMirror::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == pattern || parent == root)
        refresh();
}

void PatternMirror::valueTreeRedirected (juce::ValueTree&)
{
    refresh();
}

} // namespace marvoli
