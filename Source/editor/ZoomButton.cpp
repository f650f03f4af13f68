/*
 * Draws the current zoom percentage as a caption, grey normally and white under the mouse.
 * Releasing a click on it opens a menu of the fixed steps with the current step ticked and greyed
 * steps that isOffered rejects. The chosen ID goes through handleMenuResult to onChoose.
 */
#include "ZoomButton.h"

#include "EditorColours.h"
#include "VariationMenu.h"

#include <algorithm>

namespace marvoli::editor
{

ZoomButton::ZoomButton (const juce::Font& f)
    : font (f)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle ("Zoom");
}

void ZoomButton::setPercent (int newPercent)
{
    // Avoids repainting when the shown step has not changed.
    if (newPercent == percent)
        return;

    percent = newPercent;
    repaint();
}

void ZoomButton::setJustification (juce::Justification newJustification)
{
    justification = newJustification;
    repaint();
}

void ZoomButton::handleMenuResult (int result)
{
    // Ignores 0 from a dismissed menu and any ID that is not a step, and does nothing if no
    // onChoose is set.
    if (std::find (steps.begin(), steps.end(), result) != steps.end() && onChoose)
        onChoose (result);
}

void ZoomButton::paint (juce::Graphics& g)
{
    g.setFont (font);
    g.setColour (isMouseOver() ? juce::Colours::white : juce::Colour (EditorColours::disabledGrey));
    g.drawText (juce::String (percent) + " %", getLocalBounds(), justification, false);
}

void ZoomButton::mouseUp (const juce::MouseEvent& e)
{
    // A press that is dragged off the caption and released opens no menu.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    juce::PopupMenu menu;
    for (const auto step : steps)
        menu.addItem (step, juce::String (step) + " %", step == percent || ! isOffered || isOffered (step),
                      step == percent);
    menu.setLookAndFeel (&VariationMenu::sharedLookAndFeel());

    // The result is dropped if the button has been deleted before the menu answers.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withDeletionCheck (*this),
                        [safe = juce::Component::SafePointer<ZoomButton> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (result);
                        });
}

} // namespace marvoli::editor
