#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The effect-chain selector buttons: a filled rounded box with a white outline that does not
    react to hovering or pressing. */
class ChainSelectorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~ChainSelectorLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
};
