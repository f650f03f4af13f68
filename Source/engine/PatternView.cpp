/*
 * Writers clamp or drop out-of-range input, and readers return false or 0 for it. Each value is a
 * separate relaxed atomic, with no ordering between them.
 */
#include "PatternView.h"

#include <juce_core/juce_core.h>

namespace marvoli
{

void PatternView::setNumSteps (int count) noexcept
{
    // A count of 40 is stored as 32, and -1 as 0.
    numStepsInPattern.store (juce::jlimit (0, numSteps, count), std::memory_order_relaxed);
}

void PatternView::setRowEnabled (int row, bool enabled) noexcept
{
    if (juce::isPositiveAndBelow (row, numRows))
        rowEnabled[row].store (enabled, std::memory_order_relaxed);
}

void PatternView::setPadValue (int step, int value) noexcept
{
    if (juce::isPositiveAndBelow (step, numSteps))
        padValues[step].store (value, std::memory_order_relaxed);
}

bool PatternView::isRowEnabled (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, numRows) && rowEnabled[row].load (std::memory_order_relaxed);
}

int PatternView::getPadValue (int step) const noexcept
{
    // Bounded by the current pattern length rather than numSteps, so a pad past the end reads 0
    // even if a value is stored for it.
    return juce::isPositiveAndBelow (step, getNumSteps()) ? padValues[step].load (std::memory_order_relaxed) : 0;
}

} // namespace marvoli
