#pragma once

#include "engine/Counts.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace marvoli
{

/** The step pattern as the message thread edits it: the "SequencerState" child of the state tree
    (32 "Pad" children in 4 rows of 8 steps, each naming the variation 1..8 its step plays, and the
    "rowEnabled<r>" flags). It keeps no copy: every read goes to the tree, so it follows a restored
    state by itself. The audio thread never sees it (it reads the engine's pattern view). */
class SequencerModel
{
public:
    /** Works on the pattern of `root` (which must outlive the model), creating a fresh one when it
        has none. */
    explicit SequencerModel (juce::ValueTree& root);

    /** Switches a row: the tree's "rowEnabled<row>" and the callback. A row outside 0..3 is refused. */
    void setRowEnabled (int row, bool enabled);

    /** A row's flag; a missing flag means row 0 plays and the other rows are silent. */
    bool isRowEnabled (int row) const;

    /** The number of steps the pattern holds (normally 32). */
    int getNumSteps() const;

    /** The "Pad" of step s, or an invalid tree outside the pattern. */
    juce::ValueTree getPad (int step) const;

    /** Appends a fresh pattern to the tree when it has none (a restored state that came without
        one); see findOrCreateState. */
    void ensurePattern();

    /** Finds the "SequencerState" child of the tree's root, appending a fresh one (32 pads with
        "value" (i mod 8) + 1, no row flags) when absent. */
    static juce::ValueTree findOrCreateState (juce::ValueTree root);

    /** A new processor's tree: where it has no pattern, a fresh one whose row flags are written
        out (row 0 on, the others off), as a new project saves them. Returns `root`. */
    static juce::ValueTree& withInitialPattern (juce::ValueTree& root);

    std::function<void (int row, bool enabled)> onRowEnabledChanged;

private:
    juce::ValueTree getState() const;

    juce::ValueTree& root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerModel)
};

/** One pad of the pattern as a step of the grid follows it: the variation (1…8) the step plays,
    read and written, and `onValueChanged` called whenever it changes, by whatever means (on the
    thread that changes it, as the tree's listeners are). */
class PadFollower : private juce::ValueTree::Listener
{
public:
    /** Follows `pad` (a "Pad" of SequencerModel::getPad; an invalid tree reads as 1). */
    explicit PadFollower (juce::ValueTree pad);
    ~PadFollower() override;

    /** Follows another pad from now on (the pattern was replaced by a restore); false when it is
        the one already followed. */
    bool follow (juce::ValueTree pad);

    /** The pad followed (shared, not copied). */
    juce::ValueTree getTree() const { return pad; }

    /** The variation the step plays as stored; 1 when the pad names none. */
    int getValue() const;

    /** Stores `value` when it differs from the stored one or none is stored, as a new step of
        `history` named `stepName` (none: not undoable); false when nothing was written. */
    bool setValue (int value, juce::UndoManager* history, const juce::String& stepName);

    std::function<void()> onValueChanged;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::ValueTree pad;

    JUCE_DECLARE_NON_COPYABLE (PadFollower)
};

} // namespace marvoli
