#pragma once

#include "engine/PatternView.h"

#include <juce_data_structures/juce_data_structures.h>

namespace marvoli
{

/** Keeps the audio thread's pattern view equal to the pattern in the state tree.

    The pattern lives in the tree's "SequencerState", which only the message thread may touch. The
    mirror listens to the very tree object it was given (so it follows the tree when a restored state
    replaces it) and copies every change into the view's atomics on that thread. */
class PatternMirror : private juce::ValueTree::Listener
{
public:
    /** Listens to root, which must outlive the mirror (the parameter tree's state), and fills view. */
    PatternMirror (juce::ValueTree& root, PatternView& view);
    ~PatternMirror() override;

    /** Reads the whole pattern again from the tree's "SequencerState". */
    void refresh();

    /** Fills view with the pattern of root, a tree the calling thread alone holds (a restored one,
        before the message thread takes it as its own). */
    static void fill (const juce::ValueTree& root, PatternView& view);

private:
    void readRow (int row);
    void readPad (int step);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree& root;
    PatternView& view;
    juce::ValueTree pattern; // the "SequencerState" being mirrored

    JUCE_DECLARE_NON_COPYABLE (PatternMirror)
};

} // namespace marvoli
