#pragma once

#include <stdexcept>
#include <string>

namespace marvoli::render
{
/** The tool's exit codes: one per kind of failure, so scripts can tell them apart. */
enum class ExitCode : int
{
    ok = 0,
    usage = 2, // a bad option, parameter ID, value, slot, pad or row
    unreadableInput = 3, // a missing or unreadable audio, MIDI or state file
    pluginFailed = 4, // the bundle does not load, is not Marvoli, refuses its setup or plays non-finite samples
    writeFailed = 5, // the output or the saved state cannot be written, or would replace an input
    outOfMemory = 6,
    interruptedBase = 128 // plus the signal's number (130 for SIGINT), as shells report it
};

/** A failure the tool reports as one line on standard error before it exits with code. */
class RenderError : public std::runtime_error
{
public:
    RenderError (ExitCode c, const std::string& message)
        : std::runtime_error (message),
          code (c)
    {
    }

    const ExitCode code;
};
} // namespace marvoli::render
