/*
 * Lets JUCE read MP3 files through libmpg123. createReaderFor routes the library's I/O to the
 * given juce::InputStream, forces 32-bit float output and scans the whole stream for an exact
 * length. It then hands the stream and the handle to Mpg123Reader, which owns both from then on.
 * The reader decodes on demand in chunks, seeking only when asked for a sample other than the one
 * after its last read.
 */
#include "Mpg123AudioFormat.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace marvoli
{

namespace
{
void initialiseLibraryOnce()
{
    // call_once makes mpg123_init run a single time, even when formats are built on several
    // threads at once.
    static std::once_flag once;
    std::call_once (once, [] { mpg123_init(); });
}

// I/O callbacks that let libmpg123 read from a juce::InputStream.
mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t numBytes)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    // InputStream::read takes an int, so a larger request is cut to the largest int.
    const auto wanted = (int) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max());
    return (mpg123_ssize_t) stream->read (buffer, wanted);
}

off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    // Turns the offset into an absolute position; SEEK_END needs a known total length, and any
    // failure reports -1 to the library.
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = stream->getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }

    if (target < 0 || ! stream->setPosition (target))
        return -1;

    return (off_t) stream->getPosition();
}

class Mpg123Reader : public juce::AudioFormatReader
{
public:
    Mpg123Reader (juce::InputStream* in, mpg123_handle* h, long rate, int channels, off_t length)
        : AudioFormatReader (in, "MP3 file"),
          handle (h)
    {
        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = (juce::int64) length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~Mpg123Reader() override
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Zeroes whatever lies past lengthInSamples and shortens numSamples to the part that
        // exists, so a request at the end may need no decoding.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        // position is the next frame the decoder will deliver, so consecutive reads skip the seek.
        if (startSampleInFile != position)
        {
            if (mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET) < 0)
                return false;
            position = startSampleInFile;
        }

        const auto channels = (int) numChannels;
        int done = 0;

        while (done < numSamples)
        {
            // At most 4096 interleaved frames per pass, so scratch stays bounded whatever
            // numSamples is.
            const auto frames = juce::jmin (numSamples - done, chunkFrames);
            scratch.resize ((size_t) (frames * channels));
            size_t bytesRead = 0;
            const auto result = mpg123_read (handle, reinterpret_cast<unsigned char*> (scratch.data()),
                                             scratch.size() * sizeof (float), &bytesRead);
            // Only whole frames count: for stereo, 32768 bytes make 32768 / 8 = 4096 frames.
            const auto framesRead = (int) (bytesRead / (sizeof (float) * (size_t) channels));

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destChannels[ch] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done;
                // Destination channels beyond the file's reuse its last channel, so a mono file
                // fills both sides of a stereo buffer; for stereo, channel 1 of frame i is
                // scratch[2 i + 1].
                const int source = juce::jmin (ch, channels - 1);
                for (int i = 0; i < framesRead; ++i)
                    dest[i] = scratch[(size_t) (i * channels + source)];
            }

            done += framesRead;
            position += framesRead;

            // Stops when nothing more comes or on any result other than OK or NEW_FORMAT.
            if (framesRead == 0 || (result != MPG123_OK && result != MPG123_NEW_FORMAT))
                break;
        }

        // Whatever the decoder could not deliver reads as silence.
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr && done < numSamples)
                juce::FloatVectorOperations::clear (
                    reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done, numSamples - done);

        return true;
    }

private:
    static constexpr int chunkFrames = 4096;

    mpg123_handle* handle;
    juce::int64 position = 0;
    std::vector<float> scratch;
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat()
    : AudioFormat ("MP3 file", ".mp3")
{
    initialiseLibraryOnce();
}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    // The MPEG rates; createReaderFor also allows the decoder to output only these.
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}
juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return { 32 };
}
bool Mpg123AudioFormat::canDoStereo()
{
    return true;
}
bool Mpg123AudioFormat::canDoMono()
{
    return true;
}
bool Mpg123AudioFormat::isCompressed()
{
    return true;
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> stream (sourceStream);
    // On failure the stream is deleted only if the caller asked for that; otherwise ownership goes
    // back to the caller.
    auto fail = [&]() -> juce::AudioFormatReader*
    {
        if (! deleteStreamIfOpeningFails)
            stream.release();
        return nullptr;
    };

    if (stream == nullptr)
        return fail();

    int error = MPG123_OK;
    auto* handle = mpg123_new (nullptr, &error);
    if (handle == nullptr)
        return fail();

    auto closeHandle = [&]
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    };

    // Float output at the stream's own rate and channel count; quiet on damaged data. ID3v2 tags
    // are skipped unread: the library would allocate what a tag's size field claims (up to 256 MB)
    // before finding that the file is far smaller.
    mpg123_param (handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
    // Clearing every format and then allowing float at each listed rate leaves float mono or
    // stereo as the only output; the checks below reject anything else.
    mpg123_format_none (handle);
    for (auto rate : getPossibleSampleRates())
        mpg123_format (handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    long rate = 0;
    int channels = 0;
    int encoding = 0;

    // The stream pointer becomes the library's I/O handle, so the stream must live as long as the
    // handle; the reader keeps the two together.
    if (mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, stream.get()) != MPG123_OK
        || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || channels < 1 || channels > 2
        || encoding != MPG123_ENC_FLOAT_32 || mpg123_scan (handle) != MPG123_OK)
    {
        closeHandle();
        return fail();
    }

    // The scanned length must be positive, and the decoder is rewound to match the reader's
    // starting position of 0.
    const auto length = mpg123_length (handle);
    if (length <= 0 || mpg123_seek (handle, 0, SEEK_SET) < 0)
    {
        closeHandle();
        return fail();
    }

    return new Mpg123Reader (stream.release(), handle, rate, channels, length);
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    // Writing is not offered: no writer is ever made.
    return nullptr;
}
} // namespace marvoli
