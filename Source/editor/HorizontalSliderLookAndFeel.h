#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marvoli::editor
{

/** The gain sliders: thin 2-pixel track lines and a 15-pixel round thumb. */
class HorizontalSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~HorizontalSliderLookAndFeel() override = default;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    int getSliderThumbRadius (juce::Slider&) override;

    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    static constexpr float trackThickness = 2.0f;
    static constexpr int thumbDiameter = 15;
};

} // namespace marvoli::editor
