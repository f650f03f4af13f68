#include "SequencerStep.h"

#include "Parameters.h"
#include "state/StateIds.h"

using namespace marvoli;

SequencerStep::SequencerStep (juce::ValueTree padToShow)
    : pad (std::move (padToShow))
{
    pad.addListener (this);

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
        const auto clamped = clampTypedValue (valueLabel.getText());
        pad.setProperty (StateIds::value, clamped, nullptr);
        valueLabel.setText (juce::String (clamped), juce::dontSendNotification);
    };
}

SequencerStep::~SequencerStep()
{
    pad.removeListener (this);
}

void SequencerStep::setPad (juce::ValueTree newPad)
{
    if (newPad == pad)
        return;

    pad.removeListener (this);
    pad = std::move (newPad);
    pad.addListener (this);
    showPadValue();
}

void SequencerStep::showPadValue()
{
    valueLabel.setText (juce::String ((int) pad.getProperty (StateIds::value, 1)), juce::dontSendNotification);
}

int SequencerStep::clampTypedValue (const juce::String& text)
{
    const auto typed = text.trim().getIntValue(); // leading integer, 0 when there is none
    return juce::jlimit (1, numVariations, typed);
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

void SequencerStep::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == pad && property == StateIds::value)
        showPadValue();
}
