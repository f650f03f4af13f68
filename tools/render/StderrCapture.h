#pragma once

#include <juce_core/juce_core.h>

namespace marvoli::render
{
/** Collects what this process writes to standard error while it lives: the framework's bundled
    LV2 library prints its own lines there, which the tool folds into its one-line message
    instead. Does nothing when standard error cannot be redirected. */
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture(); // puts standard error back

    /** Puts standard error back and returns the lines written, empty ones left out. */
    juce::StringArray finish();

private:
    int savedFd = -1, captureFd = -1;
};
} // namespace marvoli::render
