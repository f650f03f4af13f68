#include "Base64Codec.h"

#include <array>
#include <cstring>

namespace marvoli::Base64Codec
{
namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: one table lookup per 12 input bits.
struct PairTable
{
    std::array<uint16_t, 4096> pairs {};

    PairTable()
    {
        for (int i = 0; i < 4096; ++i)
        {
            const char two[2] { alphabet[i >> 6], alphabet[i & 63] };
            std::memcpy (&pairs[(size_t) i], two, 2);
        }
    }
};

const PairTable& pairTable()
{
    static const PairTable table;
    return table;
}

// Per-position decode tables: each yields its 6 bits already shifted into a 24-bit group, and
// an invalid character sets bit 24 so one comparison checks a whole group.
constexpr uint32_t invalidBit = 1u << 24;

struct DecodeTables
{
    std::array<uint32_t, 256> pos[4];

    DecodeTables()
    {
        for (auto& t : pos)
            t.fill (invalidBit);

        for (uint32_t i = 0; i < 64; ++i)
        {
            const auto c = (unsigned char) alphabet[i];
            pos[0][c] = i << 18;
            pos[1][c] = i << 12;
            pos[2][c] = i << 6;
            pos[3][c] = i;
        }
    }
};

const DecodeTables& decodeTables()
{
    static const DecodeTables tables;
    return tables;
}
} // namespace

void encode (const void* data, size_t numBytes, char* dest) noexcept
{
    const auto& pairs = pairTable().pairs;
    auto* in = static_cast<const uint8_t*> (data);
    size_t i = 0;

    for (; i + 3 <= numBytes; i += 3)
    {
        const uint32_t group = ((uint32_t) in[i] << 16) | ((uint32_t) in[i + 1] << 8) | in[i + 2];
        std::memcpy (dest, &pairs[group >> 12], 2);
        std::memcpy (dest + 2, &pairs[group & 0xfff], 2);
        dest += 4;
    }

    const auto rest = numBytes - i;

    if (rest == 1)
    {
        const uint32_t group = (uint32_t) in[i] << 16;
        dest[0] = alphabet[group >> 18];
        dest[1] = alphabet[(group >> 12) & 63];
        dest[2] = '=';
        dest[3] = '=';
    }
    else if (rest == 2)
    {
        const uint32_t group = ((uint32_t) in[i] << 16) | ((uint32_t) in[i + 1] << 8);
        dest[0] = alphabet[group >> 18];
        dest[1] = alphabet[(group >> 12) & 63];
        dest[2] = alphabet[(group >> 6) & 63];
        dest[3] = '=';
    }
}

juce::String encodeToString (const void* data, size_t numBytes)
{
    const auto length = encodedLength (numBytes);
    juce::String text;
    text.preallocateBytes (length + 1);

    // The freshly allocated buffer belongs to this string alone, so it is written in place.
    auto* dest = const_cast<char*> (text.toRawUTF8());
    encode (data, numBytes, dest);
    dest[length] = 0;
    return text;
}

size_t decode (const char* text, size_t textLength, uint8_t* dest) noexcept
{
    const auto& t = decodeTables().pos;
    auto* in = reinterpret_cast<const unsigned char*> (text);
    auto* out = dest;
    size_t i = 0;

    for (; i + 4 <= textLength; i += 4)
    {
        const auto group = t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];

        if (group >= invalidBit)
            break;

        out[0] = (uint8_t) (group >> 16);
        out[1] = (uint8_t) (group >> 8);
        out[2] = (uint8_t) group;
        out += 3;
    }

    // A short or damaged last group: keep the characters that are valid, in order.
    uint32_t group = 0;
    int valid = 0;

    for (; i < textLength && valid < 4; ++i, ++valid)
    {
        const auto bits = t[(size_t) valid][in[i]];

        if (bits >= invalidBit)
            break;

        group |= bits;
    }

    if (valid >= 2)
        *out++ = (uint8_t) (group >> 16);
    if (valid >= 3)
        *out++ = (uint8_t) (group >> 8);

    return (size_t) (out - dest);
}

size_t likelyDecodedLength (const char* text, size_t textLength) noexcept
{
    while (textLength > 0 && text[textLength - 1] == '=')
        --textLength;

    // As decode(): whole groups give 3 bytes, a last group of 2 or 3 characters 1 or 2.
    const auto rest = textLength % 4;
    return textLength / 4 * 3 + (rest >= 2 ? rest - 1 : 0);
}

juce::MemoryBlock decodeToBlock (const char* text, size_t textLength)
{
    juce::MemoryBlock block (maxDecodedLength (textLength), false);
    block.setSize (decode (text, textLength, static_cast<uint8_t*> (block.getData())), false);
    return block;
}

juce::MemoryBlock decodeToBlock (const juce::String& text)
{
    return decodeToBlock (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
}
} // namespace marvoli::Base64Codec
