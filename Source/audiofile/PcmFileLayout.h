#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

/** Walks the chunks of a WAV (RIFF, RF64) or AIFF (AIFF, AIFC) file before the framework's reader
    sees it. Those readers trust what they find: a chunk size that runs past the end of the file can
    make them allocate up to 4 GB or loop for ever, and the counts in metadata chunks (markers,
    comments, cue points) drive loops whose results are gathered in quadratic time, so that a
    200-byte file takes minutes. The walk finds where the sample data lies and how much of it the
    file really holds; the reader is then given a view of the file in which only the chunks that
    describe the audio remain, every other chunk renamed to "JUNK" (which readers skip), and which
    ends before any chunk that runs past the end of the file. */
namespace marvoli::PcmFileLayout
{
struct Layout
{
    juce::int64 readableBytes = 0; ///< the reader is given bytes [0, readableBytes) only
    juce::int64 dataStart = 0; ///< first byte of the sample data
    juce::int64 dataBytes = 0; ///< bytes of sample data present in the file
    std::vector<juce::int64> renamedChunks; ///< offsets of the chunk types shown as "JUNK", ascending
    /** (WAV) The channel count of a format chunk with more channels than a sound may have: the
        file must not reach the reader, and the count says why. 0 otherwise. */
    int tooManyChannels = 0;
};

/** The layout, or nothing when the file has no sample data the reader could find; (WAV) only
    tooManyChannels when its format chunk has more channels than a sound may have. Every chunk other than the sample data
    lies wholly inside readableBytes; the sample data may have been cut short (dataBytes tells what
    is there). Reads the stream's chunk headers only. */
std::optional<Layout> inspectWav (juce::InputStream& in);
std::optional<Layout> inspectAiff (juce::InputStream& in);

/** The view of `file` (positioned anywhere) that a reader is given. */
std::unique_ptr<juce::InputStream> readerView (std::unique_ptr<juce::InputStream> file, const Layout& layout);
} // namespace marvoli::PcmFileLayout
