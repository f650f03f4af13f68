#include "BurgerButton.h"

namespace marvoli::editor
{

BurgerButton::BurgerButton()
    : juce::Button (juce::String())
{
    setTooltip ("Copy, paste or clear this variation");
}

BurgerButton::~BurgerButton() = default;

void BurgerButton::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void BurgerButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void BurgerButton::clicked()
{
    if (onMenuClick)
        onMenuClick();
}

void BurgerButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).
    g.setColour (juce::Colours::white);

    // Three 1-pixel bars, 3 pixels apart, centred as a 7-pixel block.
    const auto barWidth = width * 0.8f;
    const auto x = (width - barWidth) * 0.5f;
    const auto y0 = (height - 7.0f) * 0.5f;

    for (int bar = 0; bar < 3; ++bar)
        g.fillRect (x, y0 + 3.0f * (float) bar, barWidth, 1.0f);
}

} // namespace marvoli::editor
