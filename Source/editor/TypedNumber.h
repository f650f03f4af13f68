#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace marvoli::editor
{

/** The number a user typed into a value field: the leading decimal number of the text ("-3.5",
    "12 ms", " .5"), or nothing when the text does not begin with one ("abc", "", "-", "ms 12").
    A field given text without a number keeps its value. */
std::optional<double> leadingNumber (const juce::String& text);

} // namespace marvoli::editor
