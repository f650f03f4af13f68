/*
 * Adapts files and JUCE output streams to the VST3 IBStream interface used by a component's state
 * calls. A shared seek helper computes new positions for both stream kinds. FileReadStream serves
 * reads from a large buffer refilled with pread at the current position. PluginBlockWriteStream
 * learns the block's length from its 8-byte header and forwards bytes only up to the end of that
 * block.
 */
#include "ComponentStateStreams.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace marvoli::render
{
using namespace Steinberg;

namespace
{
constexpr juce::uint32 pluginMagic = 0x21324356; // "VC2!"
// 4 << 20 is 4,194,304 bytes, the most one pread asks for.
constexpr size_t readChunk = 4 << 20;

tresult seekTo (juce::int64& position, juce::int64 size, int64 pos, int32 mode, int64* result)
{
    juce::int64 target = pos;
    if (mode == IBStream::kIBSeekCur)
        target += position;
    else if (mode == IBStream::kIBSeekEnd)
        target += size;
    else if (mode != IBStream::kIBSeekSet)
        return kInvalidArgument;
    // Positions past the end are accepted; a later read there simply yields no bytes.
    if (target < 0)
        return kResultFalse;
    position = target;
    if (result != nullptr)
        *result = position;
    return kResultTrue;
}
} // namespace

tresult PLUGIN_API BorrowedStream::queryInterface (const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        // The caller will release the interface it gets back, so the count is raised to match.
        addRef();
        *object = static_cast<IBStream*> (this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

//==============================================================================
FileReadStream::FileReadStream (int descriptor, juce::int64 fileSize)
    : fd (descriptor),
      size (fileSize)
{
}

tresult PLUGIN_API FileReadStream::read (void* destination, int32 numBytes, int32* numBytesRead)
{
    auto* out = static_cast<char*> (destination);
    int32 done = 0;
    while (done < numBytes && position < size)
    {
        // The buffer is refilled only when the position falls outside the bytes it already holds,
        // so a seek back into the buffered window costs no new read.
        if (position < bufferStart || position >= bufferStart + (juce::int64) bufferUsed)
        {
            buffer.resize (readChunk);
            const auto wanted = (size_t) juce::jmin ((juce::int64) readChunk, size - position);
            const auto got = ::pread (fd, buffer.data(), wanted, (off_t) position);
            // An interrupted pread is retried from the same position.
            if (got < 0 && errno == EINTR)
                continue;
            // A zero result before `size` is reached means the file is shorter than stated, which
            // is treated as a failure.
            if (got <= 0)
            {
                readError = true;
                break;
            }
            bufferStart = position;
            bufferUsed = (size_t) got;
        }
        const auto offset = (size_t) (position - bufferStart);
        const auto n = (int32) juce::jmin ((juce::int64) (numBytes - done), (juce::int64) (bufferUsed - offset));
        std::memcpy (out + done, buffer.data() + offset, (size_t) n);
        done += n;
        position += n;
    }
    if (numBytesRead != nullptr)
        *numBytesRead = done;
    // Asking for bytes at or past the end, or after a failed read, returns kResultFalse with zero
    // bytes read.
    return done > 0 || numBytes == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API FileReadStream::write (void*, int32, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    return kResultFalse;
}

tresult PLUGIN_API FileReadStream::seek (int64 pos, int32 mode, int64* result)
{
    return seekTo (position, size, pos, mode, result);
}

tresult PLUGIN_API FileReadStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultTrue;
}

//==============================================================================
PluginBlockWriteStream::PluginBlockWriteStream (juce::OutputStream& destination)
    : out (destination)
{
}

tresult PLUGIN_API PluginBlockWriteStream::read (void*, int32, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    return kResultFalse;
}

tresult PLUGIN_API PluginBlockWriteStream::write (void* data, int32 numBytes, int32* numBytesWritten)
{
    // Every byte is reported as written, including the ones dropped after the block, so the
    // plug-in never sees a short write.
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    if (numBytes <= 0)
        return kResultTrue;

    const auto* bytes = static_cast<const char*> (data);
    juce::int64 n = numBytes;

    // The header says how long the block is; it may arrive in pieces.
    while (written < 8 && n > 0)
    {
        header[written++] = *bytes++;
        --n;
        if (written == 8)
        {
            if (juce::ByteOrder::littleEndianInt (header) != pluginMagic)
                notABlock = true;
            // The block is the 8-byte header, then the text, then its zero byte; a stated length
            // of 100 gives 109.
            blockLength = 9 + (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);
            writeError = writeError || ! out.write (header, 8);
        }
    }
    // A negative length means the header is still incomplete, so there is nothing to keep yet.
    if (blockLength < 0 || n == 0)
        return kResultTrue;

    // Example: with blockLength 109, written 8 and 200 new bytes, 101 are kept and `written`
    // becomes 208.
    const auto keep = juce::jlimit ((juce::int64) 0, n, blockLength - written);
    if (keep > 0 && ! out.write (bytes, (size_t) keep))
        writeError = true;
    written += n;
    return writeError ? kResultFalse : kResultTrue;
}

tresult PLUGIN_API PluginBlockWriteStream::seek (int64 pos, int32 mode, int64* result)
{
    // Only a seek to where the stream already is can be honoured: the output is written in order.
    juce::int64 position = written;
    // Seeking from the end is measured from `written`, so only a seek that lands back on `written`
    // succeeds.
    if (seekTo (position, written, pos, mode, result) != kResultTrue || position != written)
        return kResultFalse;
    return kResultTrue;
}

tresult PLUGIN_API PluginBlockWriteStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = written;
    return kResultTrue;
}

bool PluginBlockWriteStream::complete() const noexcept
{
    // A length above 9 requires the text to be non-empty.
    return ! writeError && ! notABlock && blockLength > 9 && written >= blockLength;
}
} // namespace marvoli::render
