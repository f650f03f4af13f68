#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marvoli::editor
{

/** The variation menus: black text on white with a light grey highlight. */
class VariationDropdownLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VariationDropdownLookAndFeel();
    ~VariationDropdownLookAndFeel() override = default;

    static constexpr juce::uint32 highlightGrey = 0xFFD3D3D3;
};

} // namespace marvoli::editor
