#pragma once

#include <juce_core/juce_core.h>

/** Finds the part of an Ogg file that the framework's Ogg Vorbis reader can be given.

    Ogg files may be chained: several streams one after another, each with its own headers, channel
    count and rate. That reader keeps the first stream's channel count for the whole file and copies
    that many channels out of every later one, reading past the decoder's channel list when a later
    stream has fewer; so only the first stream is ever handed to it. And the Ogg library refuses a
    file that ends inside a page (a cut download, say): the reader is given whole pages only. */
namespace marvoli::OggLinks
{
/** The first stream of a file, as far as whole pages go. */
struct FirstLink
{
    /** Bytes from the start to the end of the last whole page of the first stream. */
    juce::int64 bytes = 0;

    /** The most frames its packets can decode to. A Vorbis packet decodes to at most half the
        largest block (8192 samples), 4096 frames; the stream's own length is only what its last
        page claims, which a damaged or hostile file can set to anything. */
    juce::int64 maxFrames = 0;
};

/** The first stream: before the first page that begins a new stream once the first one's pages
    have started, and before any cut-off page or trailing bytes at the end. Pages are recognised
    as the Ogg library does (capture pattern and checksum), so stray bytes inside packets never
    count. Reads the whole stream; time is proportional to its length. */
FirstLink firstLink (juce::InputStream& in);
} // namespace marvoli::OggLinks
