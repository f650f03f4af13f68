#include "PcmFileLayout.h"

#include "platform/PositionedInputStream.h"
#include "state/SoundBounds.h"

#include <algorithm>

namespace marvoli::PcmFileLayout
{
namespace
{
constexpr juce::uint32 tag (const char (&name)[5]) noexcept
{
    return (juce::uint32) (juce::uint8) name[0] | (juce::uint32) (juce::uint8) name[1] << 8
           | (juce::uint32) (juce::uint8) name[2] << 16 | (juce::uint32) (juce::uint8) name[3] << 24;
}

struct Header
{
    juce::uint32 type = 0;
    juce::uint32 size = 0;
};

/** An 8-byte chunk header at `at`, or nothing when fewer than 8 bytes remain. */
std::optional<Header> readHeader (juce::InputStream& in, juce::int64 at, bool bigEndianSize)
{
    juce::uint8 bytes[8];
    if (! in.setPosition (at) || in.read (bytes, 8) != 8)
        return std::nullopt;

    Header h;
    h.type = juce::ByteOrder::littleEndianInt (bytes);
    h.size = bigEndianSize ? juce::ByteOrder::bigEndianInt (bytes + 4) : juce::ByteOrder::littleEndianInt (bytes + 4);
    return h;
}

/** Ends the readable part before a chunk that runs past the end of the file; before the sample
    data was found, there is nothing to read. */
std::optional<Layout> cutBefore (juce::int64 chunkStart, std::optional<Layout> found, std::vector<juce::int64>& renamed)
{
    if (! found)
        return std::nullopt;
    found->readableBytes = chunkStart;
    found->renamedChunks = std::move (renamed);
    return found;
}

std::optional<Layout> withRenamed (std::optional<Layout> found, std::vector<juce::int64>& renamed)
{
    if (found)
        found->renamedChunks = std::move (renamed);
    return found;
}
} // namespace

std::optional<Layout> inspectWav (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    const auto riff = readHeader (in, 0, false);
    if (! riff || fileSize < 12)
        return std::nullopt;

    const bool rf64 = riff->type == tag ("RF64");
    if (! rf64 && riff->type != tag ("RIFF"))
        return std::nullopt;

    juce::uint8 wave[4];
    if (in.read (wave, 4) != 4 || juce::ByteOrder::littleEndianInt (wave) != tag ("WAVE"))
        return std::nullopt;

    // The reader stops at the end the RIFF size gives; RF64 keeps its sizes in a "ds64" chunk.
    juce::int64 end = 8 + (juce::int64) riff->size;
    juce::int64 rf64DataSize = 0;
    juce::int64 pos = 12;

    if (rf64)
    {
        const auto ds64 = readHeader (in, pos, false);
        if (! ds64 || ds64->type != tag ("ds64") || ds64->size < 28)
            return std::nullopt;

        juce::uint8 sizes[16];
        if (in.read (sizes, 16) != 16)
            return std::nullopt;

        end = 8 + (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes);
        rf64DataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
        pos += 8 + (juce::int64) ds64->size + (ds64->size & 1);
        if (end < 0 || rf64DataSize < 0)
            return std::nullopt;
    }

    std::optional<Layout> found;
    std::vector<juce::int64> renamed;

    while (pos < juce::jmin (end, fileSize))
    {
        const auto chunk = readHeader (in, pos, false);
        if (! chunk)
            return cutBefore (pos, found, renamed); // a few stray bytes at the end

        const auto bodyStart = pos + 8;
        auto bodySize = (juce::int64) chunk->size;

        if (chunk->type == tag ("fmt ") && chunk->size >= 4)
        {
            // The reader builds a speaker layout with one entry per channel before anything can
            // look at the count; past 127 extra channels the entries overflow its speaker type.
            juce::uint8 formatAndChannels[4];
            if (in.read (formatAndChannels, 4) == 4
                && juce::ByteOrder::littleEndianShort (formatAndChannels + 2) > SoundBounds::maxChannels)
            {
                Layout refused;
                refused.tooManyChannels = juce::ByteOrder::littleEndianShort (formatAndChannels + 2);
                return refused;
            }
        }

        if (chunk->type == tag ("data"))
        {
            if (rf64 && rf64DataSize > 0)
                bodySize = rf64DataSize;

            // The reader takes the last data chunk it meets; its end may have been cut off.
            found = Layout { fileSize, bodyStart, juce::jmin (bodySize, fileSize - bodyStart), {} };
        }
        else if (bodyStart + bodySize > fileSize)
        {
            return cutBefore (pos, found, renamed);
        }
        else if (chunk->type != tag ("fmt "))
        {
            renamed.push_back (pos);
        }

        pos = bodyStart + bodySize + (bodySize & 1);
    }

    return withRenamed (found, renamed);
}

std::optional<Layout> inspectAiff (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    const auto form = readHeader (in, 0, true);
    if (! form || form->type != tag ("FORM") || fileSize < 12)
        return std::nullopt;

    juce::uint8 kind[4];
    if (in.read (kind, 4) != 4)
        return std::nullopt;

    const auto kindTag = juce::ByteOrder::littleEndianInt (kind);
    if (kindTag != tag ("AIFF") && kindTag != tag ("AIFC"))
        return std::nullopt;

    // The reader reads the FORM size as a signed number.
    const juce::int64 end = 8 + (juce::int64) (juce::int32) form->size;
    std::optional<Layout> found;
    std::vector<juce::int64> renamed;
    juce::int64 pos = 12;

    while (pos < end)
    {
        const auto chunk = readHeader (in, pos, true);
        if (! chunk)
            return cutBefore (pos, found, renamed);

        const auto bodyStart = pos + 8;
        const auto bodySize = (juce::int64) chunk->size;

        if (chunk->type == tag ("SSND"))
        {
            // An offset field, a block-size field, then the samples after `offset` more bytes.
            juce::uint8 offsetBytes[4];
            if (in.read (offsetBytes, 4) != 4)
                return cutBefore (pos, found, renamed);

            const auto offset = (juce::int64) (juce::int32) juce::ByteOrder::bigEndianInt (offsetBytes);
            const auto dataStart = bodyStart + 8 + offset;
            const auto dataEnd = juce::jmin (bodyStart + bodySize, fileSize);

            if (dataStart < bodyStart + 8 || dataStart > dataEnd)
                return cutBefore (pos, found, renamed);

            found = Layout { fileSize, dataStart, dataEnd - dataStart, {} };
        }
        else if (bodyStart + bodySize > fileSize)
        {
            return cutBefore (pos, found, renamed);
        }
        else if (chunk->type != tag ("COMM") && chunk->type != tag ("FVER"))
        {
            renamed.push_back (pos);
        }

        const auto chunkEnd = bodyStart + bodySize;
        pos = chunkEnd + (chunkEnd & 1);
    }

    return withRenamed (found, renamed);
}
namespace
{
/** The file up to a given length, with the types of some chunks read as "JUNK". */
class ReaderView final : public PositionedInputStream
{
public:
    ReaderView (std::unique_ptr<juce::InputStream> source, const Layout& layout)
        : PositionedInputStream (layout.readableBytes),
          file (std::move (source)),
          renamed (layout.renamedChunks)
    {
    }

private:
    int readAt (juce::int64 at, char* bytes, int wanted) override
    {
        if (! file->setPosition (at))
            return 0;

        const auto got = juce::jmax (0, file->read (bytes, wanted));

        // Chunk types that overlap [at, at + got), found from the first that may.
        auto chunk = std::lower_bound (renamed.begin(), renamed.end(), at - 3);
        for (; chunk != renamed.end() && *chunk < at + got; ++chunk)
            for (int i = 0; i < 4; ++i)
                if (const auto byte = *chunk + i; byte >= at && byte < at + got)
                    bytes[byte - at] = "JUNK"[i];

        return got;
    }

    std::unique_ptr<juce::InputStream> file;
    const std::vector<juce::int64> renamed;
};
} // namespace

std::unique_ptr<juce::InputStream> readerView (std::unique_ptr<juce::InputStream> file, const Layout& layout)
{
    return std::make_unique<ReaderView> (std::move (file), layout);
}
} // namespace marvoli::PcmFileLayout
