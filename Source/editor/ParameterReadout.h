#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace marvoli::editor
{

/** Turns a caption label into its slider's read-out: the label shows the caption at rest, the
    parameter's value while the slider is dragged, and takes a typed value when it is edited.

    When the label's text editor opens it is given the value to edit; with announceEditorText that
    text is set with a change message to the editor's listeners (the label among them), otherwise
    silently.

    A typed value that begins with a number sets the parameter (as one step of `history`, when
    given); text without a number leaves the value as it was. */
void attachParameterReadout (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                             juce::Slider& slider, juce::Label& label, const juce::String& caption,
                             std::function<juce::String (float value)> formatWhileDragging,
                             std::function<juce::String (float value)> formatForEditing,
                             bool announceEditorText = false, juce::UndoManager* history = nullptr);

/** A gain slider's value as its read-out shows it: "0 dB" for anything that rounds to zero decibels
    (never "-0.00 dB"), otherwise two decimals and the unit ("-6.00 dB", "50.00 %"). */
juce::String formatGainReadout (float value, const juce::String& unit);

} // namespace marvoli::editor
