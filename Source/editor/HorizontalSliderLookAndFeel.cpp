/*
 * Draws the gain sliders: bar styles get a filled rectangle, and every other style gets a
 * background line along the whole track with a value line over it. Both lines are stroked at
 * trackThickness with rounded ends, and a round thumb is added except for two-value styles.
 * drawLinearSlider works from the positions the framework has already computed. The value from
 * getSliderThumbRadius sets the thumb's size, and getSliderLayout hands layout back to the base
 * class unchanged.
 */
#include "HorizontalSliderLookAndFeel.h"

namespace marvoli::editor
{

void HorizontalSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float minSliderPos, float maxSliderPos,
                                                    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    using Style = juce::Slider::SliderStyle;

    // Bar styles fill one rectangle in the track colour, from the track's start up to sliderPos,
    // and return before any line or thumb is drawn.
    if (slider.isBar())
    {
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.fillRect (slider.isHorizontal() ? juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x,
                                                                    (float) height - 1.0f)
                                          : juce::Rectangle<float> ((float) x + 0.5f, sliderPos, (float) width - 1.0f,
                                                                    (float) y + ((float) height - sliderPos)));
        return;
    }

    const bool horizontal = slider.isHorizontal();
    // Two-value styles draw a line between the outer thumbs and no thumb. Three-value styles draw
    // from the min thumb to the middle value and put a thumb there.
    const bool isTwoVal = style == Style::TwoValueVertical || style == Style::TwoValueHorizontal;
    const bool isThreeVal = style == Style::ThreeValueVertical || style == Style::ThreeValueHorizontal;
    const juce::PathStrokeType stroke (trackThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The track runs through the middle of the area: left to right when horizontal, bottom to top
    // when vertical, so larger values sit higher. For example, x=16, y=0, width=178, height=15
    // gives a start of (16, 7.5) and an end of (194, 7.5).
    const juce::Point<float> startPoint (horizontal ? (float) x : (float) x + (float) width * 0.5f,
                                         horizontal ? (float) y + (float) height * 0.5f : (float) (y + height));
    const juce::Point<float> endPoint (horizontal ? (float) (x + width) : startPoint.x,
                                       horizontal ? startPoint.y : (float) y);

    juce::Path backgroundTrack;
    backgroundTrack.startNewSubPath (startPoint);
    backgroundTrack.lineTo (endPoint);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (backgroundTrack, stroke);

    // Where the value line starts and ends, and where the thumb sits.
    juce::Point<float> minPoint, maxPoint, thumbPoint;

    if (isTwoVal || isThreeVal)
    {
        // The multi-value points come from minSliderPos and maxSliderPos, with the cross-axis
        // coordinate at half the area's width or height.
        minPoint = { horizontal ? minSliderPos : (float) width * 0.5f,
                     horizontal ? (float) height * 0.5f : minSliderPos };
        maxPoint = { horizontal ? maxSliderPos : (float) width * 0.5f,
                     horizontal ? (float) height * 0.5f : maxSliderPos };
        thumbPoint = { horizontal ? sliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : sliderPos };
    }
    else
    {
        // A single-value slider's value line starts where the background line starts and ends at
        // sliderPos, and its thumb sits at that end.
        minPoint = startPoint;
        maxPoint = { horizontal ? sliderPos : (float) x + (float) width * 0.5f,
                     horizontal ? (float) y + (float) height * 0.5f : sliderPos };
        thumbPoint = maxPoint;
    }

    juce::Path valueTrack;
    valueTrack.startNewSubPath (minPoint);
    // Three-value lines stop at the middle thumb rather than at the max position.
    valueTrack.lineTo (isThreeVal ? thumbPoint : maxPoint);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.strokePath (valueTrack, stroke);

    if (! isTwoVal)
    {
        // The returned value is used as both width and height, so the thumb is 15 px across,
        // centred on thumbPoint.
        const auto diameter = (float) getSliderThumbRadius (slider);
        g.setColour (slider.findColour (juce::Slider::thumbColourId));
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (thumbPoint));
    }
}

int HorizontalSliderLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return thumbDiameter;
}

juce::Slider::SliderLayout HorizontalSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return LookAndFeel_V4::getSliderLayout (slider);
}

} // namespace marvoli::editor
