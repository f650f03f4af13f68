#pragma once

#include "VariationDropdownLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marvoli::editor
{

/** The pop-up menu behind a variation box's burger button: "Copy", "Paste", "Clear"; and the menu
    of one loaded take (a right-click on its knob): "Replace…", "Remove". */
namespace VariationMenu
{
/** The item IDs; a dismissed menu reports 0. */
enum Command
{
    copy = 1,
    paste = 2,
    clear = 3
};

/** The item IDs of a take's menu. */
enum TakeCommand
{
    replaceTake = 11,
    removeTake = 12
};

/** The three items, in menu order. */
juce::PopupMenu build();

/** A take's two items, in menu order. */
juce::PopupMenu buildTakeMenu();

/** The look of every variation menu of every window: made on first use and released with the
    framework's other shared objects when the plug-in shuts down (message thread). */
VariationDropdownLookAndFeel& sharedLookAndFeel();

/** True while the shared look exists (it does from the first menu until the framework shuts down). */
bool sharedLookAndFeelExists();

/** Shows the menu at the mouse position with the shared look. The result (an item ID, or 0 when
    dismissed) reaches onResult later on the message thread, unless the watched component is gone
    by then. */
void show (juce::Component& watched, std::function<void (int result)> onResult);

/** As show(), with a take's menu. */
void showTakeMenu (juce::Component& watched, std::function<void (int result)> onResult);
} // namespace VariationMenu

} // namespace marvoli::editor
