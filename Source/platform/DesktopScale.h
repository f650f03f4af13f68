#pragma once

#include <juce_core/juce_core.h>

/** How much larger than 96 dpi the desktop asks windows to be drawn. On Linux the framework takes
    this from the X server's monitor outputs only, so a desktop that says it through the usual
    settings (the Xft.dpi resource, XSETTINGS, GDK_SCALE) keeps a window at 1×; the Standalone app
    asks here instead. Hosts tell plug-ins their scale themselves. */
namespace marvoli::DesktopScale
{
/** The largest scale any of GDK_SCALE, the XSETTINGS window scale, XSETTINGS Xft/DPI and the Xft.dpi
    resource asks for (dpi / 96), limited to 1…4; 1 when none is set or there is no X display.
    Opens its own connection to the display; message thread. */
double fromDesktop();

/** What an XSETTINGS property (the bytes of _XSETTINGS_SETTINGS) says about scale. */
struct XSettingsScale
{
    int windowScalingFactor = 0; // Gdk/WindowScalingFactor; 0 when absent
    double xftDpi = 0.0; // Xft/DPI in dots per inch; 0 when absent
};

/** Reads the two settings from an XSETTINGS property; damaged data gives what was read before it. */
XSettingsScale parseXSettings (const void* data, size_t size);

/** The Xft.dpi value in an X resource string ("Xft.dpi:\t192\n…"); 0 when absent. */
double dpiFromResources (const juce::String& resources);
} // namespace marvoli::DesktopScale
