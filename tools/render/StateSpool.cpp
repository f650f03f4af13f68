/*
 * Holds a plug-in's state in an unnamed temporary file. output() gives a stream that appends
 * through the file descriptor, finishWriting() then reports the first write error, and reader()
 * gives a stream over the bytes written up to that call. Because the file has no name once made,
 * it goes away when the descriptor is closed, including when the process dies. The writer and
 * every reader share the spool's descriptor; readers use pread at their own offsets.
 */
#include "StateSpool.h"

#include "Interruption.h"
#include "RenderError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace marvoli::render
{
class StateSpool::Writer final : public juce::OutputStream
{
public:
    explicit Writer (StateSpool& s)
        : spool (s)
    {
    }

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return spool.written; }

    // After the first failure, every write returns false without touching the file. The error is
    // kept for finishWriting, since this stream can only return false.
    bool write (const void* data, size_t numBytes) override
    {
        if (spool.error != 0)
            return false;
        Interruption::throwIfRequested();
        auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            // write may take fewer bytes than asked, so the loop goes on from where it stopped. A
            // return of 0 sets no errno, so it is recorded as ENOSPC.
            const auto n = ::write (spool.fd, bytes, numBytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                spool.error = n < 0 ? errno : ENOSPC;
                return false;
            }
            bytes += n;
            numBytes -= (size_t) n;
            spool.written += n;
        }
        return true;
    }

private:
    StateSpool& spool;
};

StateSpool::StateSpool (const juce::File& where)
    : folder (where)
{
    const auto path = folder.getFullPathName();
#ifdef O_TMPFILE
    // O_TMPFILE makes a file in the folder that never has a name.
    fd = ::open (path.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0)
    {
        // A file system without unnamed files: a named one, unlinked at once.
        auto name = folder.getNonexistentChildFile (".marvoli-state", ".tmp", false).getFullPathName();
        // O_EXCL fails rather than open a file that appeared after the name was chosen. Unlinking
        // at once leaves the descriptor as the only way to reach the file.
        fd = ::open (name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::unlink (name.toRawUTF8());
    }
    if (fd < 0)
        throw RenderError (ExitCode::writeFailed, ("cannot make a temporary file for the plug-in's state in " + path
                                                   + ": " + juce::String (std::strerror (errno)))
                                                      .toStdString());
    writer = std::make_unique<Writer> (*this);
}

StateSpool::~StateSpool()
{
    // The writer goes first, so nothing can write through the descriptor after it is closed.
    writer.reset();
    if (fd >= 0)
        ::close (fd);
}

juce::OutputStream& StateSpool::output()
{
    return *writer;
}

void StateSpool::finishWriting()
{
    if (error != 0)
        throw RenderError (ExitCode::writeFailed,
                           ("cannot write the plug-in's state to a temporary file in " + folder.getFullPathName()
                            + ": writing failed (" + juce::String (std::strerror (error)) + ")")
                               .toStdString());
}

namespace
{
class SpoolReader final : public juce::InputStream
{
public:
    SpoolReader (int descriptor, juce::int64 size)
        : fd (descriptor),
          length (size)
    {
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    // Positions are clamped to 0..length, so seeking past the end leaves the stream exhausted.
    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        int done = 0;
        while (done < maxBytes && position < length)
        {
            // pread carries its own offset, so readers and the writer never move each other's file
            // position.
            const auto n =
                ::pread (fd, static_cast<char*> (destination) + done,
                         (size_t) juce::jmin ((juce::int64) (maxBytes - done), length - position), (off_t) position);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file or an error ends the read early, and the count read so far is returned.
            if (n <= 0)
                break;
            done += (int) n;
            position += n;
        }
        return done;
    }

private:
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;
};
} // namespace

std::unique_ptr<juce::InputStream> StateSpool::reader() const
{
    // The length is fixed at what was written when this is called, so later writes are not seen by
    // this reader. The reader borrows the descriptor and must not outlive the spool.
    return std::make_unique<SpoolReader> (fd, written);
}
} // namespace marvoli::render
