/*
 * Swaps standard error for an anonymous in-memory file while the object lives, then restores it
 * and returns the captured text as trimmed, non-empty lines. A savedFd of -1 means capture is off,
 * so finish does its work only once.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace marvoli::render
{
StderrCapture::StderrCapture()
{
    // Flush first so that text buffered before the capture goes to the real stream.
    std::fflush (stderr);
    captureFd = ::memfd_create ("marvoli-render-stderr", MFD_CLOEXEC);
    savedFd = captureFd >= 0 ? ::dup (STDERR_FILENO) : -1;
    if (savedFd < 0 || ::dup2 (captureFd, STDERR_FILENO) < 0)
    {
        if (savedFd >= 0)
            ::close (std::exchange (savedFd, -1));
        if (captureFd >= 0)
            ::close (std::exchange (captureFd, -1));
    }
}

StderrCapture::~StderrCapture()
{
    finish();
}

juce::StringArray StderrCapture::finish()
{
    if (savedFd < 0)
        return {};

    std::fflush (stderr);
    ::dup2 (savedFd, STDERR_FILENO);
    ::close (std::exchange (savedFd, -1));

    juce::MemoryOutputStream text;
    char buffer[4096];
    off_t at = 0;
    // pread keeps its own offset and reads from the start, since the file position sits past the
    // written text.
    for (ssize_t got; (got = ::pread (captureFd, buffer, sizeof (buffer), at)) > 0; at += got)
        text.write (buffer, (size_t) got);
    ::close (std::exchange (captureFd, -1));

    auto lines = juce::StringArray::fromLines (text.toString());
    lines.trim();
    lines.removeEmptyStrings();
    return lines;
}
} // namespace marvoli::render
