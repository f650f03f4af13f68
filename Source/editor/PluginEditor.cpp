#include "PluginEditor.h"

#include "../PluginProcessor.h"

TarnikAudioProcessorEditor::TarnikAudioProcessorEditor (TarnikAudioProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    setSize (800, 500);
}

TarnikAudioProcessorEditor::~TarnikAudioProcessorEditor() = default;

void TarnikAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15151a));
}

void TarnikAudioProcessorEditor::resized() {}

void TarnikAudioProcessorEditor::showPlaybackPosition (int, int) {}

void TarnikAudioProcessorEditor::mainSampleRestored() {}
