#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

/** Turns an audio file into a float buffer at the file's own sample rate. */
namespace marvoli::AudioFileDecoder
{
/** Registers the formats sounds are read with, in this order: WAV, AIFF, FLAC, Ogg Vorbis (the
    framework's basic formats, without its own MP3 reader, which keeps the encoder's delay), then
    gapless MP3. The first format that claims the extension and opens the file is used. */
void registerFormats (juce::AudioFormatManager& manager);

/** Decoded audio in memory is bounded by the file's size: at most
    maxExpansion × file size + expansionAllowance bytes of floats. It lets every real compressed
    file through (the thinnest MP3 streams, 8 kbit/s at 24 kHz, expand about 190× as floats) while a damaged header that claims
    billions of frames is refused instead of allocated. */
constexpr juce::int64 maxExpansion = 256;
constexpr juce::int64 expansionAllowance = 16 * 1024 * 1024;

/** The whole file decoded, or nothing when the path is missing, a directory, no format reads it,
    it is longer than an int frame count, or it claims more audio than its size allows. */
std::optional<juce::AudioBuffer<float>> decode (const juce::File& file);
} // namespace marvoli::AudioFileDecoder
