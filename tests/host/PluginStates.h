// Saved states of the plug-in made by hand, as a host hands them back: the plug-in's own block,
// and that block inside each format's host state.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace hosttest
{
/** Interleaved little-endian floats, Base64 as the plug-in stores sounds. */
inline juce::String soundText (int channels, int frames, float level)
{
    juce::MemoryBlock data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const float x = level * (float) ((i % 100) - 50) / 50.0f;
            uint32_t bits;
            std::memcpy (&bits, &x, 4);
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            data.append (&bits, 4);
        }
    return juce::Base64::toBase64 (data.getData(), data.getSize());
}

inline juce::String patternXml (bool rows[4], int firstValue)
{
    juce::String xml ("<SequencerState");
    for (int r = 0; r < 4; ++r)
        xml << " rowEnabled" << r << "=\"" << (rows[r] ? 1 : 0) << "\"";
    xml << ">";
    for (int i = 0; i < 32; ++i)
        xml << "<Pad index=\"" << i << "\" value=\"" << (i + firstValue) % 8 + 1 << "\"/>";
    return xml + "</SequencerState>";
}

/** The plug-in's own state block: "VC2!", the XML's length, the XML, a zero byte. */
inline juce::MemoryBlock pluginState (const juce::String& xml)
{
    juce::MemoryBlock block;
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + xml;
    const auto length = (uint32_t) text.getNumBytesAsUTF8();
    const uint32_t header[2] { juce::ByteOrder::swapIfBigEndian ((uint32_t) 0x21324356),
                               juce::ByteOrder::swapIfBigEndian (length) };
    block.append (header, 8);
    block.append (text.toRawUTF8(), length);
    block.append ("", 1);
    return block;
}

/** The block as JUCE's VST3 hosting keeps a plug-in's state, ready for setStateInformation. */
inline juce::MemoryBlock hostState (const juce::MemoryBlock& plugin)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (plugin.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

/** The longest quoted text of a Turtle document: where the framework's LV2 host keeps the
    plug-in's block, as Base64. Returns its start, and its length in `length` (-1: none). */
inline int longestQuotedText (const juce::String& turtle, int& length)
{
    int longestStart = -1;
    length = 0;
    for (int quote = turtle.indexOfChar ('"'); quote >= 0;)
    {
        const int close = turtle.indexOfChar (quote + 1, '"');
        if (close < 0)
            break;
        if (close - quote - 1 > length)
        {
            longestStart = quote + 1;
            length = close - quote - 1;
        }
        quote = turtle.indexOfChar (close + 1, '"');
    }
    return longestStart;
}

/** The plug-in's own state as XML, out of what a VST3 or an LV2 host of the framework saved. */
inline std::unique_ptr<juce::XmlElement> pluginXml (const juce::MemoryBlock& hostSaved, bool isLv2)
{
    juce::MemoryBlock plugin;
    if (isLv2)
    {
        const auto turtle = hostSaved.toString();
        int length = 0;
        const int start = longestQuotedText (turtle, length);
        if (start < 0 || ! plugin.fromBase64Encoding (turtle.substring (start, start + length)))
            return nullptr;
    }
    else
    {
        const auto host = juce::AudioProcessor::getXmlFromBinary (hostSaved.getData(), (int) hostSaved.getSize());
        const auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
        if (component == nullptr || ! plugin.fromBase64Encoding (component->getAllSubText()))
            return nullptr;
    }
    return juce::AudioProcessor::getXmlFromBinary (plugin.getData(), (int) plugin.getSize());
}

/** An LV2 host's state (the framework's LV2 host keeps it as a Turtle document) with the plug-in's
    block replaced: `fresh` is a state the host saved, whose one long quoted text is the block. */
inline juce::MemoryBlock withPluginBlock (const juce::MemoryBlock& fresh, const juce::MemoryBlock& plugin)
{
    const auto turtle = fresh.toString();
    int longestLength = 0;
    const int longestStart = longestQuotedText (turtle, longestLength);
    if (longestStart < 0)
        return fresh;

    const auto replaced = turtle.substring (0, longestStart) + plugin.toBase64Encoding()
                          + turtle.substring (longestStart + longestLength);
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
}
} // namespace hosttest
