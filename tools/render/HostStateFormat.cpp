/*
 * Finds the plug-in's framed block in raw bytes, in a VST3 host's XML document or in an LV2 host's
 * Turtle document, and builds an LV2 document around a streamed block. framedBlockAt checks the
 * magic and length and peeks at the root tag. Both unwrap functions decode the Base64 they find
 * and pass the result through pluginBlockAtStart, so each path ends in the same check.
 * pluginBlockFromAnySavedState tries raw, then VST3, then LV2.
 */
#include "HostStateFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace marvoli::render::HostStateFormat
{
namespace
{
constexpr juce::uint32 pluginMagic = 0x21324356; // "VC2!"

/** The root tag of the framed XML, read from its first bytes without parsing the rest (a
    project's block carries megabytes of Base64 text). */
juce::String rootTagOf (const char* xml, size_t size)
{
    // Only the first 512 bytes are decoded, enough for a prolog and the root tag without touching
    // the rest.
    const auto head = juce::String::fromUTF8 (xml, (int) juce::jmin (size, (size_t) 512));
    int start = 0;
    // Each '<' followed by '?' or '!' (a declaration, comment or doctype) is stepped past; the
    // first other '<' opens the root element.
    while ((start = head.indexOfChar (start, '<')) >= 0)
    {
        const auto next = head[start + 1];
        if (next != '?' && next != '!')
            break;
        ++start;
    }
    if (start < 0)
        return {};
    // The tag ends at whitespace, '/' or '>', so "<Parameters version=..." gives "Parameters".
    return head.substring (start + 1).initialSectionNotContaining (" \t\r\n/>");
}

/** The length of the framed block at the start of data and its root tag, when it is one. */
std::optional<std::pair<size_t, juce::String>> framedBlockAt (const void* data, size_t size)
{
    // The smallest frame is nine bytes: four of magic, four of length and one after the XML. This
    // also keeps size - 9 below from wrapping.
    if (size < 9)
        return std::nullopt;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != pluginMagic)
        return std::nullopt;
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > size - 9)
        return std::nullopt;
    // A length of 100 in a 120-byte buffer passes, and the frame spans 109 bytes; whatever follows
    // it is left out.
    return std::make_pair (length + 9, rootTagOf (bytes + 8, length));
}

/** The value of the Turtle string that follows the ":StateString" property name. */
std::optional<juce::Range<int>> stateStringRange (const juce::String& turtle)
{
    const int property = turtle.indexOf (":StateString");
    if (property < 0)
        return std::nullopt;
    // The value runs from the first quote after the property name to the next quote, with both
    // quotes excluded.
    const int open = turtle.indexOfChar (property, '"');
    if (open < 0)
        return std::nullopt;
    const int close = turtle.indexOfChar (open + 1, '"');
    if (close < 0)
        return std::nullopt;
    return juce::Range<int> (open + 1, close);
}
} // namespace

std::optional<juce::MemoryBlock> pluginBlockAtStart (const void* data, size_t size)
{
    const auto framed = framedBlockAt (data, size);
    // The root is compared here without regard to case, but the VST3 root below must match
    // exactly.
    if (! framed || ! framed->second.equalsIgnoreCase ("Parameters"))
        return std::nullopt;
    return juce::MemoryBlock (data, framed->first);
}

std::optional<juce::MemoryBlock> unwrapVst3Host (const juce::MemoryBlock& hostState)
{
    const auto framed = framedBlockAt (hostState.getData(), hostState.getSize());
    if (! framed || framed->second != "VST3PluginState")
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return std::nullopt;

    juce::MemoryBlock componentState;
    if (! componentState.fromBase64Encoding (component->getAllSubText()))
        return std::nullopt;
    return pluginBlockAtStart (componentState.getData(), componentState.getSize());
}

std::optional<juce::MemoryBlock> wrapForLv2Host (const juce::MemoryBlock& lv2Template, juce::InputStream& pluginBlock,
                                                 juce::int64 blockSize)
{
    const auto turtle = lv2Template.toString();
    const auto range = stateStringRange (turtle);
    if (! range)
        return std::nullopt;

    // JUCE's own Base64: the size, a dot, then six bits at a time from the lowest bit up, in its
    // own alphabet; every three bytes make four characters on their own, so it goes by slices.
    static constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto before = turtle.substring (0, range->getStart()) + juce::String (blockSize) + ".";
    const auto after = turtle.substring (range->getEnd());
    // Three bytes give four characters, and a trailing one or two bytes give two or three. For
    // example, 5 bytes give (40 + 5) / 6 = 7 characters.
    const auto textLength = (blockSize * 8 + 5) / 6;

    juce::MemoryBlock document;
    // The document's final size is reserved first, so the stream writes into it without growing
    // it.
    document.ensureSize ((size_t) (before.getNumBytesAsUTF8() + textLength + after.getNumBytesAsUTF8()));
    juce::MemoryOutputStream out (document, false);
    out.write (before.toRawUTF8(), before.getNumBytesAsUTF8());

    // 3 MiB is a multiple of three, so every slice but the last encodes whole triples and the
    // slices join into the same text as one pass would. 4 MiB of characters holds a full slice's
    // output.
    std::vector<unsigned char> bytes (3 << 20);
    std::vector<char> text (4 << 20);
    for (juce::int64 done = 0; done < blockSize;)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) bytes.size(), blockSize - done);
        if (pluginBlock.read (bytes.data(), wanted) != wanted)
            return std::nullopt;
        done += wanted;

        size_t n = 0;
        for (int i = 0; i < wanted; i += 3)
        {
            const auto available = juce::jmin (3, wanted - i);
            // Bytes are packed lowest first, and the characters take six bits at a time starting
            // from the lowest.
            juce::uint32 v = bytes[(size_t) i];
            if (available > 1)
                v |= (juce::uint32) bytes[(size_t) i + 1] << 8;
            if (available > 2)
                v |= (juce::uint32) bytes[(size_t) i + 2] << 16;
            const int characters = available == 3 ? 4 : available + 1;
            for (int c = 0; c < characters; ++c)
                text[n++] = alphabet[(v >> (6 * c)) & 63];
        }
        out.write (text.data(), n);
    }

    out.write (after.toRawUTF8(), after.getNumBytesAsUTF8());
    out.flush();
    // Trims the block to what was actually written.
    document.setSize (out.getDataSize());
    return document;
}

std::optional<juce::MemoryBlock> unwrapLv2Host (const juce::MemoryBlock& hostState)
{
    const auto turtle = hostState.toString();
    const auto range = stateStringRange (turtle);
    if (! range)
        return std::nullopt;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (turtle.substring (range->getStart(), range->getEnd())))
        return std::nullopt;
    return pluginBlockAtStart (block.getData(), block.getSize());
}

std::optional<juce::MemoryBlock> pluginBlockFromAnySavedState (const juce::MemoryBlock& data)
{
    if (auto block = pluginBlockAtStart (data.getData(), data.getSize()))
        return block;
    if (auto block = unwrapVst3Host (data))
        return block;
    return unwrapLv2Host (data);
}
} // namespace marvoli::render::HostStateFormat
