/*
 * Checks that InterleavedSampleBlock::readBase64, which decodes Base64 text straight into an
 * AudioBuffer, agrees with first decoding the text to a block with Base64Codec and then building
 * the buffer with toBuffer. Random byte blocks are encoded, then read under matching, longer and
 * shorter shapes, with damage, cuts, padding changes and trailing text. For each case the block's
 * decoded size decides whether readBase64 must succeed, and on success the two buffers must match
 * bit for bit.
 */
#include "state/InterleavedSampleBlock.h"
#include "state/Base64Codec.h"
#include "state/SoundBounds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace marvoli;

namespace
{
std::string base64Of (const juce::MemoryBlock& data)
{
    return Base64Codec::encodeToString (data.getData(), data.getSize()).toStdString();
}

juce::MemoryBlock randomBytes (size_t size, int seed)
{
    juce::MemoryBlock data (size);
    // A fixed seed gives the same bytes on every run, so a failure repeats.
    juce::Random (seed).fillBitsRandomly (data.getData(), data.getSize());
    return data;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // Random bytes can form NaN floats, which never compare equal with ==; memcmp compares the raw
    // bits instead.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), (size_t) a.getNumSamples() * 4) != 0)
            return false;
    return true;
}
} // namespace

// Decoding straight into the audio must agree with decoding the whole text to a block first:
// it takes exactly the texts whose bytes are all the buffer's, and builds the same samples.
TEST (InterleavedSampleBlock, Base64ReadStraightIntoAudioMatchesTheBlockItDecodesTo)
{
    constexpr int piece = 3 * 4096; // frames the reader decodes at a time
    // Two channels of 4-byte floats take 8 bytes a frame, and 2 * piece + 5 frames spill into a
    // third piece.
    const auto stereo = base64Of (randomBytes ((size_t) (2 * piece + 5) * 8, 1));
    // Three channels take 12 bytes a frame.
    const auto threeChannels = base64Of (randomBytes ((size_t) (piece + 1) * 12, 2));
    // 12 bytes are four 3-byte groups, so the text is 16 characters with no '='.
    const auto mono = base64Of (randomBytes (12, 3)); // ends in a whole group
    const auto widest = base64Of (randomBytes ((size_t) SoundBounds::maxChannels * 4 * 5, 4));

    auto damagedAt = [] (std::string text, size_t at)
    {
        // '*' is outside the Base64 alphabet, so the block decode stops just before it.
        text[at] = '*';
        return text;
    };

    struct Case
    {
        const char* name;
        std::string text;
        int channels, frames;
    };
    const Case cases[] {
        { "stereo over three pieces", stereo, 2, 2 * piece + 5 },
        { "the same bytes as mono", stereo, 1, 2 * (2 * piece + 5) },
        { "three channels", threeChannels, 3, piece + 1 },
        { "the most channels a sound may have", widest, SoundBounds::maxChannels, 5 },
        { "a block ending in a whole group", mono, 1, 3 },
        { "shape longer than the text", mono, 1, 4 },
        { "shape shorter than the text", stereo, 2, 2 * piece + 4 },
        { "damaged in the first piece", damagedAt (stereo, 100), 2, 2 * piece + 5 },
        { "damaged where the second piece starts", damagedAt (stereo, (size_t) piece * 8 / 3 * 4), 2, 2 * piece + 5 },
        { "damaged in the last group", damagedAt (stereo, stereo.size() - 3), 2, 2 * piece + 5 },
        { "cut short", stereo.substr (0, stereo.size() - 8), 2, 2 * piece + 5 },
        { "padding left out", stereo.substr (0, stereo.size() - 1), 2, 2 * piece + 5 },
        { "padding to spare", stereo + "==", 2, 2 * piece + 5 },
        { "unused bits set in the last group", "AAAAAB==", 1, 1 },
        { "a group after the whole block", mono + "AAAA", 1, 3 },
        { "two characters after the whole block", mono + "AA", 1, 3 },
        { "a lone character after the whole block", mono + "A", 1, 3 },
        { "garbage after the whole block", mono + "!!", 1, 3 },
        { "nothing but padding for an empty shape", "==", 0, 0 },
        { "text for an empty shape", "AAAA", 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto bytes = Base64Codec::decodeToBlock (c.text.data(), c.text.size());
        // For example "shape longer than the text" asks for 1 × 4 × 4 = 16 bytes while mono
        // decodes to 12, so readBase64 must return false.
        const bool wholeBlock = (size_t) c.channels * (size_t) c.frames * 4 == bytes.getSize();

        juce::AudioBuffer<float> audio (c.channels, c.frames);
        EXPECT_EQ (InterleavedSampleBlock::readBase64 (c.text.data(), c.text.size(), audio), wholeBlock) << c.name;
        if (wholeBlock)
        {
            // The reference buffer is built from the fully decoded block with the same requested
            // shape.
            EXPECT_TRUE (sameBits (
                audio, InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), { c.channels, c.frames })))
                << c.name;
        }
    }
}
