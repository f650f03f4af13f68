#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

/** Turns an audio file into a float buffer at the file's own sample rate.

    Files come from anywhere (drops, the chooser, pastes, paths named by a project made elsewhere),
    so nothing in one is trusted: only regular files are opened, and the decoded audio is held to
    the bounds in SoundBounds.h. */
namespace marvoli::AudioFileDecoder
{
/** Registers the formats sounds are read with, in this order: WAV, AIFF, FLAC, Ogg Vorbis (the
    framework's basic formats, without its own MP3 reader, which keeps the encoder's delay), then
    gapless MP3. The first format that claims the extension and opens the file is used. */
void registerFormats (juce::AudioFormatManager& manager);

/** The whole file decoded, or nothing when the path does not name a regular file, no format reads
    it, it holds no frames, it has more channels or frames than SoundBounds allows, or its audio
    as floats would not fit in the memory the machine has available (checked before anything is
    allocated). The length is never taken from a header alone: it is what the file holds (a WAV
    or AIFF file's data bytes present, a FLAC stream's frames that decode, an MP3 file's frames
    found by scanning it), or for Ogg Vorbis at most what its packets can decode to; so a header
    that claims more allocates nothing for the claim, while a long honest sound (minutes of
    digital silence compress to almost nothing) is bounded only by memory. Values that are not finite read as 0. Takes time proportional to the file's
    size. When `sampleRate` is given, it receives the rate the file was recorded at; when `refusal`
    is given and nothing is returned, it receives a sentence saying why, for the user. */
std::optional<juce::AudioBuffer<float>> decode (const juce::File& file, double* sampleRate = nullptr,
                                                juce::String* refusal = nullptr);

/** Whether a sound of that many bytes as floats fits in the memory the machine has available;
    otherwise the sentence that says it does not. */
std::optional<juce::String> refuseIfTooLargeForMemory (juce::int64 floatBytes);

/** Why decode() gives nothing for a file. */
enum class Refusal
{
    missing, // no file at the path
    notRegularFile, // a folder, pipe or device
    emptyFile,
    notAudio, // no format reads it
    noSamples, // a format reads it, but it holds no frames
    tooLarge, // more channels or frames than SoundBounds allows, or more than memory holds
    unreadable // opened, but reading failed (out of memory, a fault in the data)
};

/** Looks at a file decode() refused and tells why by kind, reading no more than its header (a FLAC file's
    frames are counted). For a file decode() reads this says `unreadable`: ask only after a refusal. */
Refusal whyRefused (const juce::File& file);

/** The reason in plain words for the user: "not an audio file", "no samples", "too large", … */
juce::String describe (Refusal refusal);
} // namespace marvoli::AudioFileDecoder
