/*
 * Shows one pad's value in an editable label and writes typed values back to that pad. The
 * PadFollower's change callback refreshes the label whenever the pad changes, whether it was typed
 * here or changed elsewhere. Typed text goes through typedPadValue and is written with the current
 * undo manager.
 */
#include "SequencerStep.h"

#include "editor/TypedNumber.h"
#include "state/Parameters.h"

namespace marvoli::editor
{

SequencerStep::SequencerStep (juce::ValueTree padToShow)
    : pad (std::move (padToShow))
{
    // Set before the first showPadValue so that later pad changes from any source redraw the
    // label.
    pad.onValueChanged = [this] { showPadValue(); };

    valueLabel.setName ("stepValueLabel");
    valueLabel.setText ("1", juce::dontSendNotification);
    valueLabel.setEditable (true, false, false);
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentWhite);
    valueLabel.setColour (juce::Label::outlineColourId, juce::Colours::white);
    valueLabel.setBorderSize (juce::BorderSize<int> (1));
    addAndMakeVisible (valueLabel);

    showPadValue();

    valueLabel.onTextChange = [this]
    {
        // Text without a number leaves the pad unchanged; the following showPadValue then puts the
        // pad's current number back, so typing "abc" reverts the label.
        if (const auto typed = typedPadValue (valueLabel.getText()))
            pad.setValue (*typed, undoManager, "Type a pad");
        showPadValue();
    };
}

SequencerStep::~SequencerStep() = default;

void SequencerStep::setPad (juce::ValueTree newPad)
{
    // The label is refreshed only when follow reports a change of pad.
    if (pad.follow (std::move (newPad)))
        showPadValue();
}

void SequencerStep::showPadValue()
{
    valueLabel.setText (juce::String (pad.getValue()), juce::dontSendNotification);
}

std::optional<int> SequencerStep::typedPadValue (const juce::String& text)
{
    const auto typed = leadingNumber (text);
    if (! typed)
        return std::nullopt;

    // The whole part, as a count of variations is read ("2.7" is 2), limited to the variations.
    return juce::jlimit (1, numVariations, (int) juce::jlimit (-1.0e6, 1.0e6, *typed));
}

void SequencerStep::paint (juce::Graphics& g)
{
    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).

    if (isCurrent)
        g.fillAll (juce::Colour::fromString ("ff3a104a"));

    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (getLocalBounds().toFloat(), 2.0f, 1.0f);
}

void SequencerStep::resized()
{
    valueLabel.setBounds (getLocalBounds());
}

} // namespace marvoli::editor
