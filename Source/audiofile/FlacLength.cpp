/*
 * Counts the audio frames a FLAC stream really decodes to by running libFLAC's stream decoder over
 * a juce::InputStream. Callbacks read from the stream and add up each decoded frame's block size.
 * A Count carries the stream and the running total into every callback through the decoder's
 * client-data pointer.
 */
#include "FlacLength.h"

#include <FLAC/stream_decoder.h>

#include <limits>
#include <memory>

namespace marvoli::FlacLength
{
namespace
{
struct Count
{
    juce::InputStream& in;
    juce::int64 frames = 0;
};

FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
{
    auto& count = *static_cast<Count*> (context);
    // InputStream::read takes an int, so a request larger than the int range is cut to its
    // maximum.
    const auto wanted = (int) juce::jmin (*bytes, (size_t) std::numeric_limits<int>::max());
    const auto got = count.in.read (buffer, wanted);
    *bytes = (size_t) juce::jmax (0, got);
    // A read that returns nothing, or that fails, reports end of stream, which ends the processing
    // loop.
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus countBlock (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                           const FLAC__int32* const[], void* context)
{
    // The block size is the number of frames in this audio frame, so the total is the stream's
    // decoded length whatever STREAMINFO claims.
    static_cast<Count*> (context)->frames += (juce::int64) frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Errors are ignored so that decoding goes on past a damaged frame instead of stopping there.
void ignoreError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete (d); }
};
} // namespace

std::optional<juce::int64> countFrames (juce::InputStream& in)
{
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    if (decoder == nullptr)
        return std::nullopt;

    Count count { in };
    if (FLAC__stream_decoder_init_stream (decoder.get(), readBytes, nullptr, nullptr, nullptr, nullptr, countBlock,
                                          nullptr, ignoreError, &count)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::nullopt;

    // A stream that ends in the middle of a frame stops the decoder with an error; the frames
    // before it stand.
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    return count.frames;
}
} // namespace marvoli::FlacLength
