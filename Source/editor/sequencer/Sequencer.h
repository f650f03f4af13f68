#pragma once

#include "SequencerStep.h"
#include "engine/Counts.h"
#include "state/SequencerModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace marvoli::editor
{

/** The SEQUENCER page's grid: the face of the pattern that the processor's SequencerModel plays,
    32 steps in 4 rows of 8, each naming the variation (1..8) it plays, and a switch per row.
    Only the editor builds one, on the message thread; after the processor restores a saved state
    the editor calls followPattern() so that the grid shows and edits the restored pattern. */
class Sequencer : public juce::Component
{
public:
    /** Shows and edits the model's pattern (creating one in its tree when it has none); the model
        must outlive the grid. */
    explicit Sequencer (marvoli::SequencerModel& pattern);
    ~Sequencer() override;

    /** Switches a row on or off: its steps, the model's flag and the callback. */
    void setRowEnabled (int row, bool enabled);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Binds the grid to the pattern the model holds now (after a restore replaced the tree):
        steps, their numbers, the row switches and the dimmed rows follow it. */
    void followPattern();

    /** Values typed into the steps become steps of `history` (none: not undoable). */
    void setUndoManager (juce::UndoManager* history);

    std::function<void (int row, bool enabled)> onRowEnabledChanged;

    marvoli::SequencerModel& model;
    juce::OwnedArray<SequencerStep> steps;
    bool rowEnabled[marvoli::numRows] {};
    int currentStep = 0;
    std::array<std::unique_ptr<juce::ImageButton>, marvoli::numRows> rowToggles;

private:
    void buildRowToggles();
    juce::UndoManager* undoManager = nullptr;
    void showRow (int row);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sequencer)
};

} // namespace marvoli::editor
