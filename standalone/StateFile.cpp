/*
 * Reads and writes the state file through POSIX calls and names its lock. read takes a regular
 * file whole into one block. write builds a hidden temporary beside the target and renames it over
 * the target only after every byte is written and the close succeeds. lockName turns the full path
 * into a name, so each path has one lock.
 */
#include "StateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marvoli::standalone::StateFile
{
juce::File besideSettings (const juce::File& settingsFile)
{
    return settingsFile.withFileExtension (".state");
}

std::optional<juce::MemoryBlock> read (const juce::File& file)
{
    // Any open failure, a missing file included, gives nullopt. A fifo blocks here until a writer
    // opens it.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct stat info;
    std::optional<juce::MemoryBlock> result;
    // A directory or other non-regular file gives nullopt once it has opened.
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        // The block is sized from st_size and not zeroed, since the loop overwrites the part that
        // is kept.
        juce::MemoryBlock data ((size_t) info.st_size, false);
        size_t done = 0;
        while (done < data.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (data.getData()) + done, data.getSize() - done);
            // EINTR retries the read. End of file or any other error stops the loop, and the bytes
            // read so far are kept.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (size_t) got;
        }
        // A file that shrank while it was read is taken as far as it went.
        data.setSize (done);
        result = std::move (data);
    }
    ::close (fd);
    return result;
}

bool write (const juce::File& file, const void* data, size_t size, juce::String* failure)
{
    // Returns false so callers can write `return fail (...)` or `ok = fail (...)`.
    auto fail = [failure] (const juce::String& reason)
    {
        if (failure != nullptr)
            *failure = reason;
        return false;
    };

    if (const auto folder = file.getParentDirectory(); ! folder.isDirectory())
        if (const auto made = folder.createDirectory(); made.failed())
            return fail ("its folder could not be made (" + made.getErrorMessage() + ")");

    // The temporary is a sibling, so the rename stays on one filesystem. O_EXCL makes the open
    // fail rather than reuse a file of the same name.
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + "."
                                                + juce::String::toHexString (juce::Random().nextInt()) + ".tmp");
    const auto temporaryPath = temporary.getFullPathName();
    const int fd = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail (std::strerror (errno));

    const auto* bytes = static_cast<const char*> (data);
    bool ok = true;
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            ok = false;
            // A write of zero bytes sets no errno, so it is reported as ENOSPC.
            fail (std::strerror (written < 0 ? errno : ENOSPC));
            break;
        }
        bytes += written;
        size -= (size_t) written;
    }

    // A close error counts only when the writes succeeded, so the first reason found is the one
    // kept.
    if (::close (fd) != 0 && ok)
        ok = fail (std::strerror (errno));
    if (ok && ::rename (temporaryPath.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        ok = fail (std::strerror (errno));
    // After any failure the temporary is removed and the target is left untouched.
    if (! ok)
        ::unlink (temporaryPath.toRawUTF8());
    return ok;
}

juce::String lockName (const juce::File& file)
{
    return "marvoli-state-" + juce::String::toHexString (file.getFullPathName().hashCode64());
}
} // namespace marvoli::standalone::StateFile
