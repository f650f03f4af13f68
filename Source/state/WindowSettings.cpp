/*
 * Reads and writes the window's page, zoom and shown rack directly on the state tree, so nothing
 * is cached; zoom and rack writes are skipped when the stored value already matches.
 */
#include "WindowSettings.h"

#include "StateIds.h"
#include "engine/Counts.h"

namespace marvoli
{

WindowSettings::WindowSettings (juce::ValueTree& rootToEdit)
    : root (rootToEdit)
{
}

int WindowSettings::getPage() const
{
    // A missing property or 0 gives 0; any other stored number, such as 2 or -1, gives 1.
    return root.hasProperty (StateIds::uiPageNum) && (int) root.getProperty (StateIds::uiPageNum) != 0 ? 1 : 0;
}

void WindowSettings::setPage (int page)
{
    root.setProperty (StateIds::uiPageNum, page, nullptr);
}

int WindowSettings::getZoomPercent() const
{
    return root.getProperty (StateIds::uiZoomPercent, 100);
}

void WindowSettings::setZoomPercent (int percent)
{
    // The presence test makes a first 100 get written even though it equals the default read.
    if ((int) root.getProperty (StateIds::uiZoomPercent, 100) != percent
        || ! root.hasProperty (StateIds::uiZoomPercent))
        root.setProperty (StateIds::uiZoomPercent, percent, nullptr);
}

int WindowSettings::getSelectedRack() const
{
    const int rack = root.getProperty (StateIds::uiSelectedRack, 0);
    return juce::isPositiveAndBelow (rack, numVariations) ? rack : 0;
}

void WindowSettings::setSelectedRack (int rack)
{
    // Comparing with the default 0 means rack 0 is never written while none is stored.
    if (juce::isPositiveAndBelow (rack, numVariations) && (int) root.getProperty (StateIds::uiSelectedRack, 0) != rack)
        root.setProperty (StateIds::uiSelectedRack, rack, nullptr);
}

} // namespace marvoli
