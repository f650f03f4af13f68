#pragma once

#include "SoundBounds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

/** A sound's audio as frames of little-endian 32-bit floats, channel after channel within each
    frame, no header: the form in which sounds are kept beside their buffers and saved. */
namespace marvoli::InterleavedSampleBlock
{
/** The block of the whole buffer: numSamples × numChannels × 4 bytes. */
juce::MemoryBlock fromBuffer (const juce::AudioBuffer<float>& buffer);

/** Writes the block of the whole buffer to dest, which must hold numSamples × numChannels × 4 bytes. */
void write (const juce::AudioBuffer<float>& buffer, void* dest) noexcept;

/** Writes the block of numFrames frames from startFrame on to dest (numFrames × numChannels × 4 bytes). */
void write (const juce::AudioBuffer<float>& buffer, int startFrame, int numFrames, void* dest) noexcept;

/** Characters of the Base64 text of the buffer's block. */
size_t base64Length (const juce::AudioBuffer<float>& buffer) noexcept;

/** Writes the Base64 text of the buffer's block (base64Length characters, no terminator) to dest,
    a piece at a time: the block itself is never held whole. The text is that of
    Base64Codec::encode on fromBuffer (buffer). */
void writeBase64 (const juce::AudioBuffer<float>& buffer, char* dest);

/** Decodes Base64 text straight into buffer, a piece at a time through a small scratch: the
    block itself is never held whole. True when Base64Codec::decode on the whole text gives
    exactly the buffer's block (numSamples × numChannels × 4 bytes), which the buffer then holds
    as toBuffer builds it; false for any other text, the buffer's content then being undefined.
    The buffer has at most SoundBounds::maxChannels channels. */
bool readBase64 (const char* text, size_t textLength, juce::AudioBuffer<float>& buffer);

/** The shape a buffer built from saved data may take, after the checks below. */
struct Shape
{
    int numChannels = 0;
    int numFrames = 0;
};

/** Checks a shape read from saved properties against the bytes that came with it.

    Negative counts read as 0, and more than SoundBounds::maxChannels channels give an empty shape.
    Values that the data does not cover are zero padding; the padding is bounded so that a small or
    damaged state cannot make us allocate far beyond its own size: the buffer may hold at most
    2 × numBytes + SoundBounds::paddingAllowance bytes of floats, and the frame count is cut down
    to fit. */
Shape limitShape (int numChannels, int numFrames, size_t numBytes) noexcept;

/** Builds a numChannels × numFrames buffer from a block of numBytes bytes. Values for which the
    block holds no complete 4 bytes are 0. The shape must have passed limitShape. */
juce::AudioBuffer<float> toBuffer (const void* data, size_t numBytes, Shape shape);
} // namespace marvoli::InterleavedSampleBlock
