/*
 * Lays a message over the window for durationMs. show stores the text, makes the banner visible in
 * front and starts the timer. The timer's first tick stops it and hides the banner, and the
 * destructor stops the timer.
 */
#include "NoticeBanner.h"

namespace marvoli::editor
{

NoticeBanner::NoticeBanner (const juce::Font& f)
    : font (f)
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

NoticeBanner::~NoticeBanner()
{
    stopTimer();
}

void NoticeBanner::show (const juce::String& text)
{
    message = text;
    setVisible (true);
    toFront (false);
    repaint();
    // Starting a running timer restarts it, so each new message gets the full time from its own
    // show call.
    startTimer (durationMs);
}

void NoticeBanner::timerCallback()
{
    stopTimer();
    setVisible (false);
}

void NoticeBanner::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xF0201024));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colour (0xFFE04848));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawFittedText (message, getLocalBounds().reduced (10, 2), juce::Justification::centred, 2, 0.8f);
}

} // namespace marvoli::editor
