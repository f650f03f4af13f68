/*
 * Draws the effect knobs as a white ring with a pointer. The pointer's angle comes from the
 * slider's proportional position mapped into the rotary start-to-end range. The layout is the base
 * class's.
 */
#include "OutlineKnobLookAndFeel.h"

namespace marvoli::editor
{

void OutlineKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // The radius is 85 % of half the smaller side, so a 60 × 50 area gives 21.25.
    const auto radius = (float) juce::jmin (width, height) * 0.5f * 0.85f;
    // One pixel below the geometric centre, which sits better over the caption below.
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f + 1.0f);

    g.setColour (juce::Colours::white);
    g.drawEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f, 1.0f);

    const auto pointerWidth = radius * 0.1f;
    // sliderPos runs from 0 to 1, so 0 points at the start angle, 1 at the end angle, and 0.5
    // halfway between them.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    juce::Path pointer;
    // The pointer is built pointing straight up from the origin to the ring's distance. Rotating
    // it about the origin and then moving it to the centre swings it around the knob's centre.
    pointer.addRoundedRectangle (-pointerWidth * 0.5f, -radius, pointerWidth, radius, pointerWidth * 0.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
    g.fillPath (pointer);
}

juce::Slider::SliderLayout OutlineKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return LookAndFeel_V4::getSliderLayout (slider);
}

} // namespace marvoli::editor
