/*
 * Draws a rotary slider as a filled disc with a white rim, a background arc and a value arc, and a
 * thumb dot that follows the value. The colour and proportions come from public fields that the
 * owner sets, and the arc and thumb colours come from the slider.
 */
#include "VariationKnobLookAndFeel.h"

namespace marvoli::editor
{

void VariationKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                                 juce::Slider& slider)
{
    // The knob's own area starts at the origin, so the disc and rim are placed there.
    const juce::Rectangle<float> disc (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f);
    g.setColour (circleColour);
    g.fillEllipse (disc);

    // For a 28-wide knob, the 10 px inset leaves 8 × 8, so radius is 4, arcRadius is 4 - 0.1 × 28
    // = 1.2, and lineWidth is min(8, 2) = 2.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto centre = bounds.getCentre();
    const auto arcRadius = radius - arcInsetFactor * (float) width;
    const auto lineWidth = juce::jmin (8.0f, radius * 0.5f);
    // Interpolates between the start and end angles; a sliderPos of 0.5 lands halfway.
    const auto toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path backgroundArc;
    backgroundArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle,
                                 true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (backgroundArc, stroke);

    if (slider.isEnabled())
    {
        juce::Path valueArc;
        valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (valueArc, stroke);
    }

    const auto thumbDiameter = thumbSizeFactor * (float) width;
    // The thumb sits 1 px outside radius, 5 px from the centre for a 28-wide knob.
    const auto thumbCentre = centre.getPointOnCircumference (radius + 1.0f, toAngle);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (thumbDiameter, thumbDiameter).withCentre (thumbCentre));

    g.setColour (juce::Colours::white);
    g.drawEllipse (disc, ringThickness);
}

juce::Slider::SliderLayout VariationKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // Keeps the default layout; the override only passes the call on.
    return LookAndFeel_V4::getSliderLayout (slider);
}

} // namespace marvoli::editor
