// The audio thread's copy of the step pattern, read from a state tree that may be incomplete: what a
// missing pad value, a missing row flag or a short pattern become.
#include "state/PatternMirror.h"
#include "state/StateIds.h"

#include <gtest/gtest.h>

using namespace marvoli;

namespace
{
juce::ValueTree patternOf (int numPads)
{
    juce::ValueTree pattern (StateIds::sequencerState);
    for (int i = 0; i < numPads; ++i)
    {
        juce::ValueTree pad (StateIds::pad);
        pad.setProperty (StateIds::value, i % 8 + 1, nullptr);
        pattern.appendChild (pad, nullptr);
    }
    return pattern;
}
} // namespace

TEST (PatternMirror, MissingValuesAndFlagsReadAsNoVariationAndOnlyTheFirstRow)
{
    juce::ValueTree root ("Parameters");
    auto pattern = patternOf (numSteps);
    pattern.getChild (5).removeProperty (StateIds::value, nullptr); // names no variation
    pattern.setProperty (StateIds::rowEnabled (2), true, nullptr);
    root.appendChild (pattern, nullptr);

    PatternView view;
    PatternMirror mirror (root, view);
    EXPECT_EQ (view.getNumSteps(), numSteps);
    EXPECT_EQ (view.getPadValue (4), 5);
    EXPECT_EQ (view.getPadValue (5), 0) << "a pad without a value plays no variation";
    EXPECT_EQ (view.getPadValue (6), 7);
    const bool rows[] { true, false, true, false }; // row 0 plays unless its flag says otherwise
    for (int r = 0; r < numRows; ++r)
        EXPECT_EQ (view.isRowEnabled (r), rows[r]) << "row " << r;

    // A later change of the tree reaches the view, a value taken away too.
    pattern.getChild (4).removeProperty (StateIds::value, nullptr);
    pattern.getChild (5).setProperty (StateIds::value, 3, nullptr);
    pattern.setProperty (StateIds::rowEnabled (0), false, nullptr);
    EXPECT_EQ (view.getPadValue (4), 0);
    EXPECT_EQ (view.getPadValue (5), 3);
    EXPECT_FALSE (view.isRowEnabled (0));

    // A short pattern: only its pads count, the rest are outside it.
    PatternView shortView;
    juce::ValueTree shortRoot ("Parameters");
    shortRoot.appendChild (patternOf (10), nullptr);
    PatternMirror::fill (shortRoot, shortView);
    EXPECT_EQ (shortView.getNumSteps(), 10);
    EXPECT_EQ (shortView.getPadValue (9), 2);
    EXPECT_EQ (shortView.getPadValue (10), 0);
}
