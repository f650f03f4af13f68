#pragma once

#include <juce_graphics/juce_graphics.h>

namespace marvoli::editor
{

/** The colours the window's parts share. */
namespace EditorColours
{
/** A lit variation box and the selected effect rack's button. */
constexpr juce::uint32 highlightPurple = 0xFF3A104A;

/** Captions and tracks of what is switched off. */
constexpr juce::uint32 disabledGrey = 0xFF8A8A8A;
} // namespace EditorColours

} // namespace marvoli::editor
