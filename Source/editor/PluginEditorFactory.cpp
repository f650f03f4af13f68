#include "PluginEditor.h"
#include "plugin/PluginProcessor.h"

// The processor's window is built here, beside the window's own code, so that the processor's
// source depends on nothing of the editor.
juce::AudioProcessorEditor* TarnikAudioProcessor::createEditor()
{
    return new TarnikAudioProcessorEditor (*this);
}
