#include "AudioFileDecoder.h"

#include "FlacLength.h"
#include "OggLinks.h"
#include "PcmFileLayout.h"
#include "platform/AvailableMemory.h"
#include "platform/Mpg123AudioFormat.h"
#include "platform/RegularFileInput.h"
#include "state/SoundBounds.h"

#include <cmath>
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

namespace
{
/** A reader, with the frames the file really holds where the reader's length is only a claim. */
struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::optional<juce::int64> framesHeld; // where the header's length is not to be trusted
    juce::int64 fileSize = 0;
    int tooManyChannels = 0; // a WAV file refused before its reader for its channel count
};

std::optional<PcmFileLayout::Layout> inspectLayout (juce::AudioFormat& format, juce::InputStream& in)
{
    if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
        return PcmFileLayout::inspectWav (in);
    return PcmFileLayout::inspectAiff (in);
}

OpenedReader openReader (juce::AudioFormat& format, const juce::File& file)
{
    auto in = RegularFileInput::open (file);
    if (in == nullptr)
        return {};

    const auto fileSize = in->getTotalLength();

#if JUCE_USE_FLAC
    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
    {
        // The reader believes the length in the stream's header and pads what is missing with
        // silence; the frames that decode are what the file holds.
        const auto counted = FlacLength::countFrames (*in);
        if (! counted || ! in->setPosition (0))
            return {};
        return { std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (in.release(), true)), counted,
                 fileSize };
    }
#endif

#if JUCE_USE_OGGVORBIS
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
    {
        // The reader sees the whole pages of the first chained stream only, and believes the
        // length its last page claims; its packets bound what it can hold.
        const auto link = OggLinks::firstLink (*in);
        if (! in->setPosition (0))
            return {};
        auto visible = std::make_unique<juce::SubregionStream> (in.release(), 0, link.bytes, true);
        return { std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (visible.release(), true)),
                 link.maxFrames, fileSize };
    }
#endif

    const bool uncompressed = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr
                              || dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
    if (! uncompressed) // MP3: the reader's length is the frames its scan of the whole file found
        return { std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (in.release(), true)), std::nullopt,
                 fileSize };

    // The framework's WAV and AIFF readers see the chunks that describe the audio, whole.
    const auto layout = inspectLayout (format, *in);
    if (! layout)
        return {};
    if (layout->tooManyChannels > 0)
        return { nullptr, std::nullopt, fileSize, layout->tooManyChannels };

    auto view = PcmFileLayout::readerView (std::move (in), *layout);
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (view.release(), true));
    if (reader == nullptr)
        return {};

    // Only the sample formats these readers convert; anything else would be read as other data.
    const auto bits = reader->bitsPerSample;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || (reader->usesFloatingPointData && bits != 32))
        return {};

    const auto frameBytes = (juce::int64) reader->numChannels * (juce::int64) (bits / 8);
    if (frameBytes <= 0)
        return {};

    return { std::move (reader), layout->dataBytes / frameBytes, fileSize };
}

void clearNonFiniteValues (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}
} // namespace

std::optional<juce::String> refuseIfTooLargeForMemory (juce::int64 floatBytes)
{
    const auto available = AvailableMemory::bytes();
    if (floatBytes <= available)
        return std::nullopt;

    constexpr double megabyte = 1024.0 * 1024.0;
    return "The sound needs " + juce::String ((double) floatBytes / megabyte, 0) + " MB of memory, more than the "
           + juce::String ((double) available / megabyte, 0) + " MB this computer has available.";
}

std::optional<juce::AudioBuffer<float>> decode (const juce::File& file, double* sampleRate, juce::String* refusal)
{
    auto refuse = [refusal] (const juce::String& why) -> std::optional<juce::AudioBuffer<float>>
    {
        if (refusal != nullptr)
            *refusal = why;
        return std::nullopt;
    };

    if (! RegularFileInput::isRegularFile (file))
        return refuse ("The file cannot be found or is not a regular file.");

    juce::AudioFormatManager manager;
    registerFormats (manager);

    OpenedReader opened;

    for (int i = 0; i < manager.getNumKnownFormats() && opened.reader == nullptr && opened.tooManyChannels == 0; ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (format->canHandleFile (file))
            opened = openReader (*format, file);
    }

    auto& reader = opened.reader;
    if (opened.tooManyChannels > 0)
        return refuse ("The file has " + juce::String (opened.tooManyChannels)
                       + " channels; the instrument takes at most " + juce::String (SoundBounds::maxChannels) + ".");
    if (reader == nullptr)
        return refuse ("The file is not audio in a format the instrument reads (WAV, AIFF, FLAC, Ogg Vorbis, MP3).");

    auto frames = reader->lengthInSamples;
    const auto channels = (juce::int64) reader->numChannels;

    if (opened.framesHeld)
        frames = juce::jmin (frames, *opened.framesHeld);

    if (frames <= 0 || channels <= 0)
        return refuse ("The file holds no audio.");

    if (channels > SoundBounds::maxChannels)
        return refuse ("The file has " + juce::String (channels) + " channels; the instrument takes at most "
                       + juce::String (SoundBounds::maxChannels) + ".");

    if (frames > SoundBounds::maxFrames)
        return refuse ("The sound is longer than the instrument can hold.");

    // The frames are what the file holds (or, for Ogg Vorbis, what its packets can hold), so a
    // header that claims more asks for nothing; an honest long sound is bounded only by memory.
    const auto floatBytes = frames * channels * (juce::int64) sizeof (float);
    if (auto tooLarge = refuseIfTooLargeForMemory (floatBytes))
        return refuse (*tooLarge);

    try
    {
        juce::AudioBuffer<float> buffer ((int) channels, (int) frames);
        buffer.clear();
        reader->read (&buffer, 0, (int) frames, 0, true, true);
        clearNonFiniteValues (buffer);
        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate) ? reader->sampleRate : 0.0;
        return buffer;
    }
    catch (const std::bad_alloc&)
    {
        return refuse ("The computer ran out of memory while reading the sound.");
    }
}

Refusal whyRefused (const juce::File& file)
{
    if (! file.exists())
        return Refusal::missing;
    if (! RegularFileInput::isRegularFile (file))
        return Refusal::notRegularFile;
    if (file.getSize() == 0)
        return Refusal::emptyFile;

    juce::AudioFormatManager manager;
    registerFormats (manager);

    OpenedReader opened;
    for (int i = 0; i < manager.getNumKnownFormats() && opened.reader == nullptr && opened.tooManyChannels == 0; ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (format->canHandleFile (file))
            opened = openReader (*format, file);
    }

    if (opened.tooManyChannels > 0)
        return Refusal::tooLarge;
    if (opened.reader == nullptr || opened.reader->numChannels == 0)
        return Refusal::notAudio;

    auto frames = opened.reader->lengthInSamples;
    if (opened.framesHeld)
        frames = juce::jmin (frames, *opened.framesHeld);
    if (frames <= 0)
        return Refusal::noSamples;

    const auto channels = (juce::int64) opened.reader->numChannels;
    if (frames > SoundBounds::maxFrames || channels > SoundBounds::maxChannels
        || refuseIfTooLargeForMemory (frames * channels * (juce::int64) sizeof (float)))
        return Refusal::tooLarge;

    return Refusal::unreadable;
}

juce::String describe (Refusal refusal)
{
    switch (refusal)
    {
        case Refusal::missing:
            return "file not found";
        case Refusal::notRegularFile:
            return "not a file";
        case Refusal::emptyFile:
            return "empty file";
        case Refusal::notAudio:
            return "not an audio file";
        case Refusal::noSamples:
            return "no samples";
        case Refusal::tooLarge:
            return "too large";
        case Refusal::unreadable:
            break;
    }
    return "could not be read";
}
} // namespace marvoli::AudioFileDecoder
