#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TarnikAudioProcessor;

/** The plug-in window: 800 × 500, pages DASHBOARD and SEQUENCER. */
class TarnikAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarnikAudioProcessorEditor (TarnikAudioProcessor&);
    ~TarnikAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Lights the sequencer step and the variation box that the engine just triggered
        (the handler of the engine's playback message, on the message thread). */
    void showPlaybackPosition (int step, int variation);

    /** Redraws the main sample's picture after the processor restored a saved state. */
    void mainSampleRestored();

private:
    TarnikAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessorEditor)
};
