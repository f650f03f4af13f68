/*
 * Builds the rewind button from the embedded icon and passes each click on to onRewind when one is
 * set.
 */
#include "RewindButton.h"

#include "EmbeddedResources.h"

namespace marvoli::editor
{

RewindButton::RewindButton()
    : juce::ImageButton (juce::String())
{
    const auto icon = marvoli::EmbeddedResources::image (marvoli::EmbeddedResources::rewindIcon);
    // The same icon at full opacity serves the normal, hover and pressed states, so the button
    // never changes look; it rescales with the button and keeps its proportions.
    setImages (false, true, true, icon, 1.0f, juce::Colours::transparentBlack, icon, 1.0f,
               juce::Colours::transparentBlack, icon, 1.0f, juce::Colours::transparentBlack, 0.0f);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Back to the first step");

    onClick = [this]
    {
        if (onRewind)
            onRewind();
    };
}

RewindButton::~RewindButton() = default;

} // namespace marvoli::editor
