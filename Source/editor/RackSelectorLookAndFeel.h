#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marvoli::editor
{

/** The effect-rack selector buttons: a filled rounded box with a white outline that does not
    react to hovering or pressing. */
class RackSelectorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~RackSelectorLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
};

} // namespace marvoli::editor
