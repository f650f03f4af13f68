/*
 * Measures the first chained stream of an Ogg file by reading the whole file into memory and
 * walking it page by page. A page counts only when its capture pattern, version, segment table,
 * size and CRC all agree, and the packets that end on kept pages bound the frames.
 */
#include "OggLinks.h"

#include <array>
#include <cstring>

namespace marvoli::OggLinks
{
namespace
{
// The fixed page header, from the capture pattern through the segment count, which comes before
// the segment table.
constexpr size_t headerBytes = 27;
constexpr juce::uint8 beginsStream = 0x02;

/** The Ogg page checksum: CRC-32, polynomial 0x04c11db7, no reflection, initial value 0. */
const std::array<juce::uint32, 256>& crcTable()
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

juce::uint32 pageChecksum (const juce::uint8* page, size_t size)
{
    const auto& table = crcTable();
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = (i >= 22 && i < 26) ? (juce::uint8) 0 : page[i]; // the checksum field counts as 0
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

/** The size of a valid page starting at `at`, or 0 when there is none. */
size_t pageAt (const juce::uint8* data, size_t size, size_t at)
{
    // Byte 4 is the version, which must be 0; the caller keeps `at` below `size`, so `size - at`
    // cannot wrap.
    if (size - at < headerBytes || std::memcmp (data + at, "OggS", 4) != 0 || data[at + 4] != 0)
        return 0;

    const size_t segments = data[at + 26];
    if (size - at < headerBytes + segments)
        return 0;

    // For example, three segments with lacing values 255, 255 and 10 give 27 + 3 + 520 = 550
    // bytes.
    size_t pageSize = headerBytes + segments;
    for (size_t s = 0; s < segments; ++s)
        pageSize += data[at + headerBytes + s];

    if (size - at < pageSize)
        return 0;

    const auto stored = juce::ByteOrder::littleEndianInt (data + at + 22);
    return pageChecksum (data + at, pageSize) == stored ? pageSize : 0;
}
} // namespace

FirstLink firstLink (juce::InputStream& in)
{
    constexpr juce::int64 maxFramesPerPacket = 4096;
    juce::MemoryBlock whole;
    in.readIntoMemoryBlock (whole);
    const auto* data = static_cast<const juce::uint8*> (whole.getData());
    const auto size = whole.getSize();

    bool sawStreamPages = false;
    size_t at = 0;
    size_t endOfLastPage = 0;
    juce::int64 packets = 0;

    while (at < size)
    {
        const auto pageSize = pageAt (data, size, at);
        if (pageSize == 0)
        {
            // Lost sync: the library searches for the next capture pattern; so do we.
            const auto* next = static_cast<const juce::uint8*> (std::memchr (data + at + 1, 'O', size - at - 1));
            // With no later 'O', no page can start in the rest of the data, so the walk ends.
            at = next != nullptr ? (size_t) (next - data) : size;
            continue;
        }

        if ((data[at + 5] & beginsStream) != 0)
        {
            // Beginning pages that come before any other page all stay in the link, so only a
            // beginning page after the first stream's data ends it.
            if (sawStreamPages)
                break;
        }
        else
        {
            sawStreamPages = true;
        }

        // A lacing value below 255 ends a packet.
        for (size_t segment = 0; segment < data[at + 26]; ++segment)
            packets += data[at + headerBytes + segment] < 255 ? 1 : 0;

        at += pageSize;
        // Bytes skipped for lost sync never move this, so trailing junk or a cut-off final page
        // falls outside `bytes`.
        endOfLastPage = at;
    }

    return { (juce::int64) endOfLastPage, packets * maxFramesPerPacket };
}
} // namespace marvoli::OggLinks
