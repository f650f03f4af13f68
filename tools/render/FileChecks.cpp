/*
 * Classifies what a path names through stat, which follows links, and turns anything but a regular
 * file into a RenderError with the unreadableInput exit code. readInput runs that check, opens the
 * file through RegularFileInput and reads its whole length into one block.
 */
#include "FileChecks.h"

#include "RenderError.h"

#include "platform/RegularFileInput.h"

#include <sys/stat.h>

namespace marvoli::render::FileChecks
{
namespace
{
[[noreturn]] void inputError (const juce::String& message)
{
    throw RenderError (ExitCode::unreadableInput, message.toStdString());
}
} // namespace

std::optional<Identity> identityOf (const juce::File& file)
{
    struct stat info;
    // A failed stat gives no identity, as for a missing path or a link that leads nowhere.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return Identity { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}

juce::String kindOf (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "nothing";
    if (S_ISREG (info.st_mode))
        return {};
    if (S_ISDIR (info.st_mode))
        return "a folder";
    if (S_ISFIFO (info.st_mode))
        return "a named pipe";
    if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
        return "a device";
    if (S_ISSOCK (info.st_mode))
        return "a socket";
    // Reached only by a mode that none of the checks above matches.
    return "not a regular file";
}

void requireRegularInput (const juce::File& file, const juce::String& what)
{
    const auto kind = kindOf (file);
    // kindOf returns "nothing" for every stat failure, so this message covers them all.
    if (kind == "nothing")
        inputError (what + " not found: " + file.getFullPathName());
    if (kind.isNotEmpty())
        inputError (what + " is not a regular file (it is " + kind + "): " + file.getFullPathName());
}

juce::MemoryBlock readInput (const juce::File& file, const juce::String& what)
{
    requireRegularInput (file, what);
    // Opened without blocking and checked again once open, in case the path changed meanwhile.
    auto stream = marvoli::RegularFileInput::open (file);
    if (stream == nullptr)
        inputError (what + " cannot be opened: " + file.getFullPathName());

    juce::MemoryBlock data;
    const auto size = stream->getTotalLength();
    // A zero length skips the read and yields an empty block; a short read throws.
    if (size > 0 && stream->readIntoMemoryBlock (data, size) != (size_t) size)
        inputError (what + " could not be read to its end: " + file.getFullPathName());
    return data;
}
} // namespace marvoli::render::FileChecks
