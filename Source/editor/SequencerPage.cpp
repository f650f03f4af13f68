/*
 * Holds the sequencer page: a caption, the step grid bound to the processor's sequencer with typed
 * values going into the undo history, and the rewind button, whose click is passed on through
 * onRewind. Which step shows as playing is tracked here, and the grid's step flags are switched
 * directly, so only the affected steps repaint.
 */
#include "SequencerPage.h"

#include "plugin/PluginProcessor.h"

namespace marvoli::editor
{

SequencerPage::SequencerPage (TarnikAudioProcessor& processor, const juce::Font& font, juce::UndoManager& history)
    : captionFont (font),
      grid (processor.getSequencer())
{
    grid.setUndoManager (&history);
    // The page itself is a transparent layer over the window: only its controls take the pointer.
    setInterceptsMouseClicks (false, true);

    addAndMakeVisible (grid);

    rewindButton.onRewind = [this]
    {
        if (onRewind)
            onRewind();
    };
    addAndMakeVisible (rewindButton);
}

SequencerPage::~SequencerPage() = default;

void SequencerPage::showPlayingStep (int step)
{
    // Putting out the old step before lighting the new one leaves a repeated step lit.
    setStepLit (playingStep, false);
    setStepLit (step, true);
    playingStep = step;
}

void SequencerPage::clearPlayingStep()
{
    setStepLit (playingStep, false);
    // The grid's own current step is put out as well, since it may differ from the one last shown
    // here.
    setStepLit (grid.currentStep, false);
    grid.currentStep = -1;
    playingStep = -1;
}

void SequencerPage::setStepLit (int step, bool lit)
{
    auto& steps = grid.steps;
    if (! juce::isPositiveAndBelow (step, steps.size()))
        return;

    steps[step]->isCurrent = lit;
    steps[step]->repaint();
}

void SequencerPage::followPattern()
{
    grid.followPattern();
}

void SequencerPage::paint (juce::Graphics& g)
{
    g.setFont (captionFont);
    g.setColour (juce::Colours::white);
    g.drawText ("SEQUENCER", 52, 99, 104, 17, juce::Justification::centredLeft, false);
}

void SequencerPage::resized()
{
    grid.setBounds (getLocalBounds());
    rewindButton.setBounds (724, 101, 24, 13);
}

} // namespace marvoli::editor
