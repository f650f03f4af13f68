#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Opens audio files that may name anything: a path from a project made elsewhere can point at a
    named pipe, a device or a socket, whose opening or reading can block for ever. Only regular
    files are read; everything else counts as a missing file. */
namespace marvoli::RegularFileInput
{
/** True when the path (links followed) names a regular file. Never opens it. */
bool isRegularFile (const juce::File& file);

/** A stream over the file, or null when it is not a regular file or cannot be opened. Opening
    never blocks, and the file that is read is the one that was checked. */
std::unique_ptr<juce::InputStream> open (const juce::File& file);
} // namespace marvoli::RegularFileInput
