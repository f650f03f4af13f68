#pragma once

#include "SequencerStep.h"
#include "state/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace marvoli::editor
{

/** The SEQUENCER page's grid: the face of the pattern that the processor's SequencerModel plays.

    The pattern itself lives in the state tree ("SequencerState"): 32 "Pad" children in 4 rows
    of 8 steps, each naming the variation (1..8) its step plays, and the "rowEnabled<r>" flags.
    Only the editor builds one, on the message thread; after the processor restores a saved state
    the editor calls followPattern() so that the grid shows and edits the restored pattern. */
class Sequencer : public juce::Component
{
public:
    explicit Sequencer (juce::AudioProcessorValueTreeState& parameters);
    ~Sequencer() override;

    /** Switches a row on or off: its steps, the tree's "rowEnabled<row>" and the callback. */
    void setRowEnabled (int row, bool enabled);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Binds the grid to the pattern now in the parameter tree (after a restore replaced the
        tree): steps, their numbers, the row switches and the dimmed rows follow it. */
    void followPattern();

    /** Values typed into the steps become steps of `history` (none: not undoable). */
    void setUndoManager (juce::UndoManager* history);

    std::function<void (int row, bool enabled)> onRowEnabledChanged;

    juce::AudioProcessorValueTreeState& parameters;
    juce::ValueTree sequencerState;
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
