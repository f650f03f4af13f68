#pragma once

#include <juce_core/juce_core.h>

namespace marvoli::render
{
/** A one-line progress bar on standard error. It shows only when standard error is a terminal
    and the work has already taken longer than a moment; otherwise it prints nothing. */
class ProgressBar
{
public:
    explicit ProgressBar (bool allowed);
    ~ProgressBar();

    /** fraction 0…1 of the known work; label says what is happening. Cheap to call per block. */
    void update (double fraction, const juce::String& label);

    /** Clears the line if the bar was shown. */
    void finish();

private:
    const bool enabled;
    const juce::uint32 startMs;
    juce::uint32 lastDrawMs = 0;
    bool shown = false;
};
} // namespace marvoli::render
