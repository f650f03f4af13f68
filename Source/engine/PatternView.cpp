#include "PatternView.h"

#include "state/StateIds.h"

namespace marvoli
{

PatternView::PatternView (juce::ValueTree& rootToMirror)
    : root (rootToMirror)
{
    root.addListener (this);
    refresh();
}

PatternView::~PatternView()
{
    root.removeListener (this);
}

bool PatternView::isRowEnabled (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, numRows) && rowEnabled[row].load (std::memory_order_relaxed);
}

int PatternView::getPadValue (int step) const noexcept
{
    return juce::isPositiveAndBelow (step, getNumSteps()) ? padValues[step].load (std::memory_order_relaxed) : 0;
}

void PatternView::refresh()
{
    pattern = root.getChildWithName (StateIds::sequencerState);

    for (int r = 0; r < numRows; ++r)
        readRow (r);

    const int count = juce::jmin (numSteps, pattern.getNumChildren());
    for (int s = 0; s < count; ++s)
        readPad (s);

    numStepsInPattern.store (count, std::memory_order_relaxed);
}

void PatternView::readRow (int row)
{
    rowEnabled[row].store (StateIds::isRowEnabled (pattern, row), std::memory_order_relaxed);
}

void PatternView::readPad (int step)
{
    padValues[step].store ((int) pattern.getChild (step).getProperty (StateIds::value, 0), std::memory_order_relaxed);
}

void PatternView::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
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

void PatternView::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (parent == pattern || parent == root)
        refresh();
}

void PatternView::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == pattern || parent == root)
        refresh();
}

void PatternView::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == pattern || parent == root)
        refresh();
}

void PatternView::valueTreeRedirected (juce::ValueTree&)
{
    refresh();
}

} // namespace marvoli
