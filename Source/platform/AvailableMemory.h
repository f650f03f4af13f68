#pragma once

#include <juce_core/juce_core.h>

/** How much memory the machine can still give a sound. */
namespace marvoli::AvailableMemory
{
/** Bytes the system can give without swapping out other programs: on Linux the kernel's own
    estimate ("MemAvailable"), elsewhere the machine's physical memory. */
juce::int64 bytes();
} // namespace marvoli::AvailableMemory
