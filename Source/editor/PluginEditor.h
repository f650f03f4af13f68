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

private:
    TarnikAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessorEditor)
};
