#pragma once

#include "SequencerStep.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

/** The step sequencer's pattern model and panel.

    The pattern itself lives in the state tree ("SequencerState"): 32 "Pad" children in 4 rows
    of 8 steps, each naming the variation (1..8) its step plays, and the "rowEnabled<r>" flags.
    The processor owns a hidden instance that the playback engine steps through; the editor
    shows a second one on its SEQUENCER page. */
class Sequencer : public juce::Component
{
public:
    explicit Sequencer (juce::AudioProcessorValueTreeState& parameters);
    ~Sequencer() override;

    /** Switches a row on or off: its steps, the tree's "rowEnabled<row>" and the callback. */
    void setRowEnabled (int row, bool enabled);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Finds the "SequencerState" child of the tree's root, creating a fresh one when absent. */
    static juce::ValueTree findOrCreateState (juce::ValueTree root);

    std::function<void (int row, bool enabled)> onRowEnabledChanged;

    juce::AudioProcessorValueTreeState& parameters;
    juce::ValueTree sequencerState;
    juce::OwnedArray<SequencerStep> steps;
    bool rowEnabled[4] {};
    int currentStep = 0;
    std::array<std::unique_ptr<juce::ImageButton>, 4> rowToggles;

private:
    void buildRowToggles();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sequencer)
};
