#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marvoli::editor
{

/** The effect knobs: a thin white ring and a white pointer from the centre to the ring. */
class OutlineKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~OutlineKnobLookAndFeel() override = default;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
};

} // namespace marvoli::editor
