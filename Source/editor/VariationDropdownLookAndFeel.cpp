/*
 * Gives the variation pop-up menus their colours: black text on white, and black text on light
 * grey for the highlighted item.
 */
#include "VariationDropdownLookAndFeel.h"

namespace marvoli::editor
{

VariationDropdownLookAndFeel::VariationDropdownLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (highlightGrey));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
}

} // namespace marvoli::editor
