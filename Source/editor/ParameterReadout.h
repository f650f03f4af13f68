#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Turns a caption label into its slider's read-out: the label shows the caption at rest, the
    parameter's value while the slider is dragged, and takes a typed value when it is edited. */
void attachParameterReadout (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                             juce::Slider& slider, juce::Label& label, const juce::String& caption,
                             std::function<juce::String (float value)> formatWhileDragging,
                             std::function<juce::String (float value)> formatForEditing);
