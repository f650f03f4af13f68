/*
 * Draws each button it styles as a rounded box in the button's colour with a white outline, the
 * same whatever the hover or press state.
 */
#include "RackSelectorLookAndFeel.h"

namespace marvoli::editor
{

void RackSelectorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                    const juce::Colour& backgroundColour, bool, bool)
{
    // The area covers the whole button, so the 2-pixel outline is centred on the button's edge.
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (area, 2.0f);

    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (area, 2.0f, 2.0f);
}

} // namespace marvoli::editor
