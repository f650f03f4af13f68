#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace marvoli::render
{
/** The plug-in as a DAW holds it: the bundle on disk, loaded through JUCE's VST3 (or LV2)
    hosting, one instance. Its state goes in and out only through the host's state calls, in the
    wrapper that host uses. */
class HostedPlugin
{
public:
    /** Loads the bundle (the one built with this tool when path is empty, else the installed
        one). Throws RenderError (pluginFailed) when it cannot. */
    HostedPlugin (HostFormat format, const juce::String& path, double sampleRate, int blockSize, int numChannels);
    ~HostedPlugin();

    juce::AudioPluginInstance& instance() { return *plugin; }

    /** Where the bundle was found. */
    const juce::String& location() const { return where; }

    /** The plug-in's own saved block, as the host receives it, unwrapped. */
    juce::MemoryBlock savePluginState();

    /** Restores a plug-in block through the host's state call. */
    void restorePluginState (const juce::MemoryBlock& pluginBlock);

private:
    HostFormat format;
    juce::String where;
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace marvoli::render
