#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace marvoli
{
/** The extremes of a sound's first channel in equal columns: what the main sample's picture is
    drawn from. Made once per load, on any thread, so a long sound costs the window one small
    drawing instead of a pass over all its samples. */
struct WaveformOverview
{
    /** The width of the main sample's picture in the window. */
    static constexpr int defaultColumns = 150;

    struct Column
    {
        float maximum, minimum;
        bool operator== (const Column&) const = default;
    };

    /** Column x covers the samples from ⌊x·N/W⌋ up to (not including) ⌊(x+1)·N/W⌋, both limited
        to N − 1. A column without samples keeps the extremes −1 and +1, which draws it at full
        height. */
    static std::vector<Column> compute (const juce::AudioBuffer<float>& buffer, int columns);
};
} // namespace marvoli
