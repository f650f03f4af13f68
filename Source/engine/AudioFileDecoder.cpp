/*
 * Registers the formats sounds are read with and decodes a whole file into a float buffer. Before
 * allocating, the decoder checks the reader's frame and channel counts and weighs the size they
 * claim against the file's size. An allocation failure returns nothing instead of throwing.
 */
#include "AudioFileDecoder.h"

#include "../platform/Mpg123AudioFormat.h"

#include <limits>
#include <new>

namespace marvoli::AudioFileDecoder
{
void registerFormats (juce::AudioFormatManager& manager)
{
    // The basic formats one by one, so that the framework's MP3 reader (when a build enables it)
    // never comes before ours.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
   #if JUCE_USE_FLAC
    manager.registerFormat (new juce::FlacAudioFormat(), false);
   #endif
   #if JUCE_USE_OGGVORBIS
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
   #endif
    manager.registerFormat (new Mpg123AudioFormat(), false);
}

std::optional<juce::AudioBuffer<float>> decode (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    juce::AudioFormatManager manager;
    registerFormats (manager);

    std::unique_ptr<juce::AudioFormatReader> reader;
    const auto extension = file.getFileExtension();

    // The first format that claims the extension and creates a reader wins; the reader takes over
    // the stream.
    for (int i = 0; i < manager.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        if (auto in = file.createInputStream())
            reader.reset (format->createReaderFor (in.release(), true));
    }

    if (reader == nullptr)
        return std::nullopt;

    const auto frames = reader->lengthInSamples;
    const auto channels = (juce::int64) reader->numChannels;

    // AudioBuffer sizes are ints, so longer files are refused rather than truncated.
    if (frames < 0 || frames > std::numeric_limits<int>::max() || channels <= 0 || channels > 1024)
        return std::nullopt;

    // For a 1 MiB file the limit is 256 MiB + 16 MiB of floats: 10 million stereo frames
    // (80,000,000 bytes) pass.
    if (frames * channels * 4 > file.getSize() * maxExpansion + expansionAllowance)
        return std::nullopt;

    try
    {
        juce::AudioBuffer<float> buffer ((int) channels, (int) frames);
        // The buffer is zeroed so that samples the reader leaves unfilled are silence.
        buffer.clear();
        reader->read (&buffer, 0, (int) frames, 0, true, true);
        return buffer;
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }
}
} // namespace marvoli::AudioFileDecoder
