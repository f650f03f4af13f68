#pragma once

#include "Parameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace marvoli
{

/** The audio thread's copy of the sequencer pattern: the row switches, the number of pads and each
    pad's variation number, held in atomics.

    The pattern itself lives in the state tree, which only the message thread may touch. This view
    listens to the very tree object it was given (so it follows the tree when a restored state
    replaces it) and copies every change of "SequencerState" into its atomics on the message thread;
    the audio thread reads the atomics and never sees the tree. */
class PatternView : private juce::ValueTree::Listener
{
public:
    /** Listens to root, which must outlive this view (the parameter tree's state). */
    explicit PatternView (juce::ValueTree& root);
    ~PatternView() override;

    /** Reads the whole pattern again from the tree's "SequencerState" (message thread). */
    void refresh();

    // Audio-thread readers.
    int getNumSteps() const noexcept { return numStepsInPattern.load (std::memory_order_relaxed); }
    bool isRowEnabled (int row) const noexcept;
    /** The pad's "value" (normally 1..8), or 0 for a step outside the pattern. */
    int getPadValue (int step) const noexcept;

private:
    void readRow (int row);
    void readPad (int step);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree& root;
    juce::ValueTree pattern; // the "SequencerState" being mirrored, message thread only

    std::atomic<int> numStepsInPattern { 0 };
    std::atomic<bool> rowEnabled[numRows] {};
    std::atomic<int> padValues[numSteps] {};

    JUCE_DECLARE_NON_COPYABLE (PatternView)
};

} // namespace marvoli
