#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marvoli::editor
{

/** The slot volume knobs: a filled disc with a white rim and a thumb dot running inside it. */
class VariationKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~VariationKnobLookAndFeel() override = default;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    juce::Colour circleColour;
    float ringThickness = 1.0f;
    float arcInsetFactor = 0.1f;
    float thumbSizeFactor = 0.2f;
};

} // namespace marvoli::editor
