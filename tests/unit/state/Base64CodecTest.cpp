#include "state/Base64Codec.h"

#include <gtest/gtest.h>

using namespace marvoli;

namespace
{
std::string decodeText (const std::string& text)
{
    std::vector<uint8_t> out (Base64Codec::maxDecodedLength (text.size()));
    out.resize (Base64Codec::decode (text.data(), text.size(), out.data()));
    return { out.begin(), out.end() };
}
} // namespace

TEST (Base64Codec, EncodesLikeTheFrameworkForEveryTailLength)
{
    juce::Random random (7);
    for (int length = 0; length < 200; ++length)
    {
        juce::MemoryBlock data ((size_t) length);
        random.fillBitsRandomly (data.getData(), data.getSize());

        juce::MemoryOutputStream expected;
        juce::Base64::convertToBase64 (expected, data.getData(), data.getSize());

        const auto text = Base64Codec::encodeToString (data.getData(), data.getSize());
        ASSERT_EQ (text, expected.toString()) << "length " << length;
        ASSERT_EQ ((size_t) text.length(), Base64Codec::encodedLength (data.getSize()));

        const auto back = Base64Codec::decodeToBlock (text);
        ASSERT_EQ (back, data) << "length " << length;
        ASSERT_EQ (Base64Codec::likelyDecodedLength (text.toRawUTF8(), (size_t) text.length()), data.getSize());
    }
}

TEST (Base64Codec, DamagedOrShortTextYieldsTheBytesBeforeTheDamage)
{
    // "Marvoli!" is TWFydm9saSE= in Base64.
    const std::pair<std::string, std::string> cases[] {
        { "TWFydm9saSE=", "Marvoli!" },
        { "TWFydm9saSE", "Marvoli!" }, // padding missing
        { "TWFydm9saSE===", "Marvoli!" }, // padding to spare
        { "TWFydm9saS", "Marvoli" }, // cut inside a group: two characters give one byte
        { "TWFydm9sa", "Marvol" }, // a lone character gives nothing
        { "TWFy*m9saSE=", "Mar" }, // a foreign character ends the data
        { "TWFyd*9saSE=", "Mar" },
        { "TWFydm*saSE=", "Marv" },
        { "TWFy\nm9saSE=", "Mar" }, // no line breaks in one-line text
        { "=TWFy", "" },
        { "", "" },
        { "-_-_", "" }, // the URL-safe alphabet is not ours
    };

    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ (decodeText (text), expected) << text;

        // The guess from the end is right wherever the damage is only in the padding.
        const auto undamaged =
            text.find_first_not_of ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
            >= text.find_last_not_of ('=') + 1;
        if (undamaged)
        {
            EXPECT_EQ (Base64Codec::likelyDecodedLength (text.data(), text.size()), expected.size()) << text;
        }
    }
}
