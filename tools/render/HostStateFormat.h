#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The plug-in's own saved-state block and the wrappers that JUCE's hosts put around it.

    The plug-in saves a "VC2!" block (magic, 32-bit length, one line of XML, a zero byte). JUCE's
    VST3 host keeps a component's state as Base64 text (JUCE's own flavour) in an "IComponent"
    element of a "VST3PluginState" XML document, framed the same way; JUCE's LV2 host keeps it
    as a Turtle document in which the plug-in's block, again in JUCE's Base64, is the string
    value of the property "<plug-in URI>:StateString". */
namespace marvoli::render::HostStateFormat
{
/** The plug-in block at the start of data (anything the plug-in wrapper appended, such as
    JUCE's private bypass data, is cut off), or nothing when data does not start with a
    complete block whose XML root is "Parameters". */
std::optional<juce::MemoryBlock> pluginBlockAtStart (const void* data, size_t size);

/** The plug-in block inside a state saved by JUCE's VST3 host, or nothing. */
std::optional<juce::MemoryBlock> unwrapVst3Host (const juce::MemoryBlock& hostState);

/** A state saved by JUCE's LV2 host (the template) with its plug-in block replaced by the
    blockSize bytes read from pluginBlock, a piece at a time, the document built straight into
    one block: the only copy the tool holds is the document itself. Nothing when the template
    holds no ":StateString" property or the stream ends early. */
std::optional<juce::MemoryBlock> wrapForLv2Host (const juce::MemoryBlock& lv2Template, juce::InputStream& pluginBlock,
                                                 juce::int64 blockSize);

/** The plug-in block inside a state saved by JUCE's LV2 host, or nothing. */
std::optional<juce::MemoryBlock> unwrapLv2Host (const juce::MemoryBlock& hostState);

/** A state file as a user may have it: the plug-in's own block, or one saved by JUCE's VST3 or
    LV2 host. Nothing when it is none of these. */
std::optional<juce::MemoryBlock> pluginBlockFromAnySavedState (const juce::MemoryBlock& data);
} // namespace marvoli::render::HostStateFormat
