#include "RegularFileInput.h"
#include "PositionedInputStream.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace marvoli::RegularFileInput
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
namespace
{
/** Reads an open descriptor of a regular file; the length is taken once, when it was checked. */
class DescriptorInputStream final : public PositionedInputStream
{
public:
    DescriptorInputStream (int descriptor, juce::int64 size)
        : PositionedInputStream (size),
          fd (descriptor)
    {
    }
    ~DescriptorInputStream() override { ::close (fd); }

private:
    int readAt (juce::int64 at, char* destination, int wanted) override
    {
        int done = 0;

        while (done < wanted)
        {
            const auto got = ::pread (fd, destination + done, (size_t) (wanted - done), (off_t) (at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break; // an I/O error, or the file shrank: the rest is missing
            done += (int) got;
        }

        return done;
    }

    const int fd;
};
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::unique_ptr<juce::InputStream> open (const juce::File& file)
{
    // Non-blocking, so that opening a pipe with no writer returns at once; the descriptor is then
    // checked, so a path swapped for something else after a check cannot be read either.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    struct stat info;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }

    return std::make_unique<DescriptorInputStream> (fd, (juce::int64) info.st_size);
}
#else
bool isRegularFile (const juce::File& file)
{
    return file.existsAsFile();
}

std::unique_ptr<juce::InputStream> open (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;
    return file.createInputStream();
}
#endif
} // namespace marvoli::RegularFileInput
