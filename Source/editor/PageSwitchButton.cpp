/*
 * A button drawn as its caption next to a triangular arrow. A click only calls onSwitch, which the
 * owner sets. setCaption and setTargetPage change what is drawn and repaint. paintButton measures
 * the caption's natural width and lays out text, an 8 px gap and the arrow. The target page
 * decides which side the arrow is on, and two fixed captions are pushed to one edge.
 */
#include "PageSwitchButton.h"

namespace marvoli::editor
{

PageSwitchButton::PageSwitchButton (const juce::String& captionToShow, int pageToOpen, const juce::Font& font)
    : juce::Button (captionToShow),
      caption (captionToShow),
      targetPage (pageToOpen),
      captionFont (font)
{
}

PageSwitchButton::~PageSwitchButton() = default;

void PageSwitchButton::setCaption (const juce::String& newCaption)
{
    caption = newCaption;
    // Keeps the component's name, first set from the caption in the constructor, equal to the
    // caption.
    setName (newCaption);
    repaint();
}

void PageSwitchButton::setTargetPage (int newTargetPage)
{
    targetPage = newTargetPage;
    repaint();
}

// Hovering only changes the pointer: the button's own state and look stay as they are.
void PageSwitchButton::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PageSwitchButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void PageSwitchButton::clicked()
{
    // With no onSwitch set, a click does nothing.
    if (onSwitch)
        onSwitch();
}

void PageSwitchButton::paintButton (juce::Graphics& g, bool, bool)
{
    const int width = getWidth();
    const int height = getHeight();

    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).
    g.setFont (captionFont);
    g.setColour (juce::Colours::white);

    juce::AttributedString measured;
    measured.append (caption, captionFont);
    measured.setJustification (juce::Justification::left);
    measured.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    // A 10000 px line width keeps the caption on one line, so the layout's width is the text's
    // natural width.
    layout.createLayout (measured, 10000.0f);
    const int textWidth = (int) layout.getWidth();

    const int fontHeight = (int) captionFont.getHeight();
    // This is the altitude of an equilateral triangle with side fontHeight. A 15 px font gives
    // floor(12.99) = 12.
    const int arrowWidth = (int) std::floor ((float) fontHeight * 1.7320508f * 0.5f); // equilateral triangle
    const int total = textWidth + 8 + arrowWidth;

    // The two page names hug the window's edges; anything else is centred.
    int x0 = (width - total) / 2;
    if (caption.equalsIgnoreCase ("SEQUENCER"))
        x0 = width - total;
    else if (caption.equalsIgnoreCase ("DASHBOARD"))
        x0 = 0;

    // Only target page 1 puts the arrow after the text pointing right. Any other target puts it
    // first, pointing left.
    const bool pointsRight = targetPage == 1;
    const int textX = pointsRight ? x0 : x0 + arrowWidth + 8;
    const int arrowX = pointsRight ? x0 + textWidth + 8 : x0;

    g.drawFittedText (caption, textX, (int) std::floor ((float) (height - fontHeight) * 0.5f), textWidth, fontHeight,
                      juce::Justification::centredLeft, 1, 0.0f);

    // Text and arrow are both centred vertically in the button's height, and the arrow spans the
    // full font height.
    const auto top = (float) ((height - fontHeight) / 2);
    const auto ax = (float) arrowX;
    const auto aw = (float) arrowWidth;
    const auto fh = (float) fontHeight;

    juce::Path arrow;
    if (pointsRight)
        arrow.addTriangle (ax, top, ax, top + fh, ax + aw, top + fh / 2.0f);
    else
        arrow.addTriangle (ax + aw, top, ax + aw, top + fh, ax, top + fh / 2.0f);

    g.fillPath (arrow);
}

} // namespace marvoli::editor
