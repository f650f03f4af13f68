/*
 * Reports the bytes the system can give, from the kernel's MemAvailable on Linux, otherwise from
 * physical memory.
 */
#include "AvailableMemory.h"

#if JUCE_LINUX
#include <fstream>
#include <string>
#endif

namespace marvoli::AvailableMemory
{
juce::int64 bytes()
{
#if JUCE_LINUX
    std::ifstream meminfo ("/proc/meminfo");
    std::string key;
    long long kilobytes = 0;
    std::string unit;
    // Each line parses as key, kilobytes, unit.
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return (juce::int64) kilobytes * 1024;
#endif
    return (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;
}
} // namespace marvoli::AvailableMemory
