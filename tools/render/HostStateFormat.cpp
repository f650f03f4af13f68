#include "HostStateFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace marvoli::render::HostStateFormat
{
namespace
{
constexpr juce::uint32 pluginMagic = 0x21324356; // "VC2!"

/** The root tag of the framed XML, read from its first bytes without parsing the rest (a
    project's block carries megabytes of Base64 text). */
juce::String rootTagOf (const char* xml, size_t size)
{
    const auto head = juce::String::fromUTF8 (xml, (int) juce::jmin (size, (size_t) 512));
    int start = 0;
    while ((start = head.indexOfChar (start, '<')) >= 0)
    {
        const auto next = head[start + 1];
        if (next != '?' && next != '!')
            break;
        ++start;
    }
    if (start < 0)
        return {};
    return head.substring (start + 1).initialSectionNotContaining (" \t\r\n/>");
}

/** The length of the framed block at the start of data and its root tag, when it is one. */
std::optional<std::pair<size_t, juce::String>> framedBlockAt (const void* data, size_t size)
{
    if (size < 9)
        return std::nullopt;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != pluginMagic)
        return std::nullopt;
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > size - 9)
        return std::nullopt;
    return std::make_pair (length + 9, rootTagOf (bytes + 8, length));
}

/** The value of the Turtle string that follows the ":StateString" property name. */
std::optional<juce::Range<int>> stateStringRange (const juce::String& turtle)
{
    const int property = turtle.indexOf (":StateString");
    if (property < 0)
        return std::nullopt;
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
    if (! framed || ! framed->second.equalsIgnoreCase ("Parameters"))
        return std::nullopt;
    return juce::MemoryBlock (data, framed->first);
}

juce::MemoryBlock wrapForVst3Host (const juce::MemoryBlock& pluginBlock)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginBlock.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    return wrapped;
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

std::optional<juce::MemoryBlock> wrapForLv2Host (const juce::MemoryBlock& lv2Template,
                                                 const juce::MemoryBlock& pluginBlock)
{
    const auto turtle = lv2Template.toString();
    const auto range = stateStringRange (turtle);
    if (! range)
        return std::nullopt;

    // JUCE's Base64 uses letters, digits, '+', '.' and '/' only: nothing Turtle must escape.
    const auto replaced =
        turtle.substring (0, range->getStart()) + pluginBlock.toBase64Encoding() + turtle.substring (range->getEnd());
    return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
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
