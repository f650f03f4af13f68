#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Walks the chunks of a WAV (RIFF, RF64) or AIFF (AIFF, AIFC) file before the framework's reader
    sees it. Those readers trust the chunk sizes they find: a size that runs past the end of the
    file can make them allocate up to 4 GB for a metadata chunk, or loop for ever. The walk finds
    where the sample data lies and how much of it the file really holds, and where the part of the
    file that is safe to hand to a reader ends. */
namespace marvoli::PcmFileLayout
{
struct Layout
{
    juce::int64 readableBytes = 0; ///< the reader is given bytes [0, readableBytes) only
    juce::int64 dataStart = 0;     ///< first byte of the sample data
    juce::int64 dataBytes = 0;     ///< bytes of sample data present in the file
};

/** The layout, or nothing when the file has no sample data the reader could find or (WAV) a
    format chunk with more channels than a sound may have. Every chunk
    other than the sample data lies wholly inside readableBytes; the sample data may have been cut
    short (dataBytes tells what is there). Reads the stream's chunk headers only. */
std::optional<Layout> inspectWav (juce::InputStream& in);
std::optional<Layout> inspectAiff (juce::InputStream& in);
} // namespace marvoli::PcmFileLayout
