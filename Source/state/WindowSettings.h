#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace marvoli
{

/** What the window keeps in the project for itself (message thread): the page it shows, its zoom
    and the effect rack it shows. Every read goes to the state tree, so it follows a restored state
    by itself; a setting the tree lacks reads as its default. */
class WindowSettings
{
public:
    /** Works on the state tree `root`, which must outlive the settings. */
    explicit WindowSettings (juce::ValueTree& root);

    /** 0 (the dashboard) or 1 (the sequencer): any stored page other than 0 is the sequencer. */
    int getPage() const;
    void setPage (int page);

    /** The zoom in percent as stored (which zooms the window offers is the window's business);
        100 when none is stored. */
    int getZoomPercent() const;
    /** Stores a zoom; an equal one already stored is left as it is. */
    void setZoomPercent (int percent);

    /** The effect rack shown (0…7); 0 when none is stored or the stored one does not exist. */
    int getSelectedRack() const;
    /** Stores the rack shown; a rack that does not exist is refused, and while none is stored the
        first rack is not written. */
    void setSelectedRack (int rack);

private:
    juce::ValueTree& root;

    JUCE_DECLARE_NON_COPYABLE (WindowSettings)
};

} // namespace marvoli
