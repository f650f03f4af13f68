/*
 * Connects a slider and its caption label to one parameter through their callbacks. Dragging shows
 * the formatted current value, and releasing restores the caption. Opening the label's editor
 * fills it with the value to edit. Committing the edit applies a leading number through
 * ParameterChangeAction and then restores the caption.
 */
#include "ParameterReadout.h"

#include "TypedNumber.h"
#include "history/ParameterChangeAction.h"

#include <cmath>

namespace marvoli::editor
{

void attachParameterReadout (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                             juce::Slider& slider, juce::Label& label, const juce::String& caption,
                             std::function<juce::String (float)> formatWhileDragging,
                             std::function<juce::String (float)> formatForEditing, bool announceEditorText,
                             juce::UndoManager* history)
{
    // Reads the parameter's live value each time it is called. An unknown ID reads as 0.
    auto currentValue = [&parameters, parameterID]
    {
        auto* raw = parameters.getRawParameterValue (parameterID);
        return raw != nullptr ? raw->load() : 0.0f;
    };

    label.setText (caption, juce::dontSendNotification);

    slider.onDragStart = [&label, currentValue, formatWhileDragging]
    { label.setText (formatWhileDragging (currentValue()), juce::dontSendNotification); };
    slider.onValueChange = [&slider, &label, currentValue, formatWhileDragging]
    {
        // Changes that arrive while no mouse button is held leave the caption showing.
        if (slider.isMouseButtonDown())
            label.setText (formatWhileDragging (currentValue()), juce::dontSendNotification);
    };
    slider.onDragEnd = [&label, caption] { label.setText (caption, juce::dontSendNotification); };

    label.onEditorShow = [&label, currentValue, formatForEditing, announceEditorText]
    {
        if (auto* editor = label.getCurrentTextEditor())
        {
            editor->setText (formatForEditing (currentValue()), announceEditorText);
            editor->selectAll();
        }
    };

    label.onTextChange = [&parameters, &label, caption, parameterID, history]
    {
        const auto text = label.getText();
        // Text equal to the caption changes nothing.
        if (text == caption)
            return;

        auto* parameter = parameters.getParameter (parameterID);
        if (const auto typed = leadingNumber (text); typed.has_value() && parameter != nullptr)
            ParameterChangeAction::apply (history, "Type a value",
                                          { { parameter, parameter->convertTo0to1 ((float) *typed) } });

        // The caption comes back whether or not a number was found. It is set without notification
        // so this callback is not entered again.
        label.setText (caption, juce::dontSendNotification);
    };
}

juce::String formatGainReadout (float value, const juce::String& unit)
{
    // Anything under 0.005 dB would print as "0.00" or "-0.00", so it becomes "0 dB". For example,
    // -0.004 gives "0 dB". Other units keep two decimals, so a zero mix shows "0.00 %".
    if (unit == " dB" && std::abs (value) < 0.005f)
        return "0 dB";

    return juce::String (value, 2) + unit;
}

} // namespace marvoli::editor
