#pragma once

#include "RewindButton.h"
#include "editor/sequencer/Sequencer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TarnikAudioProcessor;

namespace marvoli::editor
{

/** The SEQUENCER page, as large as the window: its caption, the step grid (whose row switches reach
    the pattern the processor plays) and the rewind button. The window draws the background. */
class SequencerPage : public juce::Component
{
public:
    /** Values typed into the steps become steps of `history`. */
    SequencerPage (TarnikAudioProcessor&, const juce::Font& captionFont, juce::UndoManager& history);
    ~SequencerPage() override;

    /** Lights the step that just played and puts out the one lit before; steps outside the grid
        light nothing. */
    void showPlayingStep (int step);

    /** Puts out every lit step (playback went back to the start). */
    void clearPlayingStep();

    /** The step last shown as playing (as it was given), or -1. */
    int getPlayingStep() const noexcept { return playingStep; }

    /** Binds the grid to the pattern of a restored state. */
    void followPattern();

    /** Called by the rewind button. */
    std::function<void()> onRewind;

    Sequencer& getGrid() noexcept { return grid; }
    RewindButton& getRewindButton() noexcept { return rewindButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Marks a step as sounding or not; indices outside the grid are ignored. */
    void setStepLit (int step, bool lit);

    const juce::Font captionFont;
    int playingStep = -1;

    Sequencer grid;
    RewindButton rewindButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerPage)
};

} // namespace marvoli::editor
