#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The font and pictures compiled into the plug-in, addressed by their fixed index. */
namespace marvoli::EmbeddedResources
{
enum Index
{
    dmSansRegular = 1, // TrueType font
    importIconWhite = 2, // 500 × 500, hover icon of the drop targets
    importIconGrey = 3, // 500 × 500, idle icon of the drop targets
    dashboardBackground = 6, // 3200 × 2000
    sequencerBackground = 7, // 3200 × 2000
    powerIcon = 8, // 200 × 200
    resetIcon = 9, // 200 × 200, circular arrow
    rewindIcon = 10 // 200 × 200
};

struct Blob
{
    const void* data = nullptr;
    int size = 0;
};

/** The raw bytes of a resource; empty for an index that holds nothing. */
Blob get (int index);

/** A picture through the framework's image cache (decoded once, shared while in use). */
juce::Image image (int index);

/** A new typeface made from the embedded DM Sans Regular. */
juce::Typeface::Ptr createDmSansTypeface();

/** One DM Sans typeface shared by every window of the plug-in, made on first use and kept until
    the framework shuts down (message thread only). */
juce::Typeface::Ptr sharedDmSansTypeface();
} // namespace marvoli::EmbeddedResources
