#include "InterleavedSampleBlock.h"

#include "Base64Codec.h"

#include <cstring>
#include <vector>

namespace marvoli::InterleavedSampleBlock
{
namespace
{
static_assert (sizeof (float) == 4);

inline float readLittleEndianFloat (const uint8_t* p) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, p, 4);
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    float value;
    std::memcpy (&value, &bits, 4);
    return value;
}

inline void writeLittleEndianFloat (uint8_t* p, float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, 4);
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    std::memcpy (p, &bits, 4);
}

/** Reads numFrames whole frames of a block (starting at in) into the channels' frames from
    startFrame on. */
void readFrames (const uint8_t* in, float* const* dest, size_t channels, size_t startFrame, size_t numFrames) noexcept
{
    const auto end = startFrame + numFrames;

    if (channels == 1)
    {
        for (size_t i = startFrame; i < end; ++i, in += 4)
            dest[0][i] = readLittleEndianFloat (in);
    }
    else if (channels == 2)
    {
        for (size_t i = startFrame; i < end; ++i, in += 8)
        {
            dest[0][i] = readLittleEndianFloat (in);
            dest[1][i] = readLittleEndianFloat (in + 4);
        }
    }
    else
    {
        for (size_t i = startFrame; i < end; ++i)
            for (size_t ch = 0; ch < channels; ++ch, in += 4)
                dest[ch][i] = readLittleEndianFloat (in);
    }
}

// Frames a piece of a block holds while it passes to or from its text: a multiple of 3 frames is a
// multiple of 3 bytes, so the pieces' texts join up into the text of the whole block and only the
// last piece's text ends in padding.
constexpr size_t framesPerPiece = 3 * 4096;
} // namespace

void write (const juce::AudioBuffer<float>& buffer, void* dest) noexcept
{
    write (buffer, 0, buffer.getNumSamples(), dest);
}

void write (const juce::AudioBuffer<float>& buffer, int startFrame, int numFrames, void* dest) noexcept
{
    const int channels = buffer.getNumChannels();
    const int end = startFrame + numFrames;
    auto* out = static_cast<uint8_t*> (dest);

    if (channels == 1)
    {
        auto* src = buffer.getReadPointer (0);
        for (int i = startFrame; i < end; ++i, out += 4)
            writeLittleEndianFloat (out, src[i]);
        return;
    }

    if (channels == 2)
    {
        auto* left = buffer.getReadPointer (0);
        auto* right = buffer.getReadPointer (1);
        for (int i = startFrame; i < end; ++i, out += 8)
        {
            writeLittleEndianFloat (out, left[i]);
            writeLittleEndianFloat (out + 4, right[i]);
        }
        return;
    }

    for (int i = startFrame; i < end; ++i)
        for (int ch = 0; ch < channels; ++ch, out += 4)
            writeLittleEndianFloat (out, buffer.getReadPointer (ch)[i]);
}

size_t base64Length (const juce::AudioBuffer<float>& buffer) noexcept
{
    return Base64Codec::encodedLength ((size_t) buffer.getNumChannels() * (size_t) buffer.getNumSamples() * 4);
}

void writeBase64 (const juce::AudioBuffer<float>& buffer, char* dest)
{
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    if (channels == 0 || frames == 0)
        return;

    const auto frameBytes = (size_t) channels * 4;
    std::vector<uint8_t> piece (framesPerPiece * frameBytes);

    for (int start = 0; start < frames; start += (int) framesPerPiece)
    {
        const int count = juce::jmin ((int) framesPerPiece, frames - start);
        const auto bytes = (size_t) count * frameBytes;
        write (buffer, start, count, piece.data());
        Base64Codec::encode (piece.data(), bytes, dest);
        dest += Base64Codec::encodedLength (bytes);
    }
}

bool readBase64 (const char* text, size_t textLength, juce::AudioBuffer<float>& buffer)
{
    const auto channels = (size_t) juce::jmax (0, buffer.getNumChannels());
    const auto frames = (size_t) juce::jmax (0, buffer.getNumSamples());
    if (channels > (size_t) SoundBounds::maxChannels)
        return false;

    float* dest[SoundBounds::maxChannels];
    for (size_t ch = 0; ch < channels; ++ch)
        dest[ch] = buffer.getWritePointer ((int) ch);

    const auto frameBytes = channels * 4;
    std::vector<uint8_t> piece (
        Base64Codec::maxDecodedLength (Base64Codec::encodedLength (juce::jmin (framesPerPiece, frames) * frameBytes)));
    size_t at = 0; // in the text

    for (size_t start = 0; start < frames; start += framesPerPiece)
    {
        // Each piece must decode to all of its bytes: every piece but the last is whole groups of
        // the alphabet, which the whole text's decoding reads on through.
        const auto count = juce::jmin (framesPerPiece, frames - start);
        const auto bytes = count * frameBytes;
        const auto length = juce::jmin (Base64Codec::encodedLength (bytes), textLength - at);
        if (Base64Codec::decode (text + at, length, piece.data()) != bytes)
            return false;

        readFrames (piece.data(), dest, channels, start, count);
        at += length;
    }

    // A block that ends in a whole group: the text must give nothing after it. (One that does not
    // ended on a short group, where the decoding stops.)
    uint8_t rest[Base64Codec::maxDecodedLength (4)];
    return (frames * frameBytes) % 3 != 0
           || Base64Codec::decode (text + at, juce::jmin ((size_t) 4, textLength - at), rest) == 0;
}

juce::MemoryBlock fromBuffer (const juce::AudioBuffer<float>& buffer)
{
    const auto bytes = (size_t) buffer.getNumChannels() * (size_t) buffer.getNumSamples() * 4;
    juce::MemoryBlock block (bytes, false);
    if (bytes > 0)
        write (buffer, block.getData());
    return block;
}

Shape limitShape (int numChannels, int numFrames, size_t numBytes) noexcept
{
    Shape shape { juce::jmax (0, numChannels), juce::jmax (0, numFrames) };

    if (shape.numChannels > SoundBounds::maxChannels)
        return {};

    if (shape.numChannels == 0 || shape.numFrames == 0)
        return shape;

    const auto allowedBytes = (uint64_t) numBytes * 2 + SoundBounds::paddingAllowance;
    const auto frameBytes = (uint64_t) shape.numChannels * 4;
    const auto allowedFrames = allowedBytes / frameBytes;

    if ((uint64_t) shape.numFrames > allowedFrames)
        shape.numFrames = (int) allowedFrames;

    return shape;
}

juce::AudioBuffer<float> toBuffer (const void* data, size_t numBytes, Shape shape)
{
    if (shape.numChannels < 0 || shape.numFrames < 0 || shape.numChannels > SoundBounds::maxChannels)
        return {};

    juce::AudioBuffer<float> buffer (shape.numChannels, shape.numFrames);

    if (shape.numChannels == 0 || shape.numFrames == 0)
        return buffer;

    const auto channels = (size_t) shape.numChannels;
    const auto frames = (size_t) shape.numFrames;
    auto* in = static_cast<const uint8_t*> (data);

    // Frames whose every value has its 4 bytes; the rest is read value by value.
    const auto completeValues = numBytes / 4;
    const auto fullFrames = juce::jmin (frames, completeValues / channels);

    float* dest[SoundBounds::maxChannels];
    for (size_t ch = 0; ch < channels; ++ch)
        dest[ch] = buffer.getWritePointer ((int) ch);

    readFrames (in, dest, channels, 0, fullFrames);

    // The last frame may be partly covered; everything after the data is zero padding.
    auto* bytes = static_cast<const uint8_t*> (data);
    for (size_t i = fullFrames; i < frames; ++i)
    {
        for (size_t ch = 0; ch < channels; ++ch)
        {
            const auto valueIndex = i * channels + ch;
            dest[ch][i] = valueIndex < completeValues ? readLittleEndianFloat (bytes + valueIndex * 4) : 0.0f;
        }
    }

    return buffer;
}
} // namespace marvoli::InterleavedSampleBlock
