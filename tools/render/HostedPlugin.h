#pragma once

#include "PluginBundle.h"
#include "RenderOptions.h"
#include "SingleBundleLv2.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace marvoli::render
{
class StateSpool;

/** The plug-in as a DAW holds it: the bundle on disk, loaded through JUCE's VST3 (or LV2)
    hosting, one instance. Its state goes in and out through the plug-in format's own state calls:
    a VST3 component's setState and getState, streamed to and from files, so that no copy of a
    large state is held beside the plug-in's own; through JUCE's LV2 host, which reaches the
    plug-in's state interface only from a whole Turtle document in memory, for LV2. */
class HostedPlugin
{
public:
    /** Loads the bundle, and only that one, with a main output of numChannels and, when asked,
        every variation's own output on. Throws RenderError (pluginFailed) when it cannot, or
        when the bundle is not Marvoli. */
    HostedPlugin (HostFormat format, const PluginBundle& bundle, double sampleRate, int blockSize, int numChannels,
                  bool variationOutputs = false);
    ~HostedPlugin();

    juce::AudioPluginInstance& instance() { return *plugin; }

    /** Where the bundle was found. */
    const juce::String& location() const { return where; }

    /** Other bundles of the same plug-in that the LV2 hosts would have found, left unused. */
    const juce::Array<juce::File>& ignoredBundles() const { return ignored; }

    /** The plug-in's own saved block, as the host receives it, unwrapped. */
    juce::MemoryBlock savePluginState();

    /** Writes the plug-in's own saved block to out. False when a write failed. Throws
        RenderError (pluginFailed) when the plug-in saves nothing readable. */
    bool savePluginState (juce::OutputStream& out);

    /** Restores the plug-in block that the spool holds. */
    void restorePluginState (const StateSpool& pluginBlock);

    /** The largest state the plug-in's state call takes (its wrapper counts in ints). */
    static constexpr juce::int64 maxStateBytes = 0x7ffffffe;

private:
    HostFormat format;
    juce::String where;
    juce::Array<juce::File> ignored;
    std::unique_ptr<SingleBundleLv2> lv2Bundle; // outlives the instance, which may load its binary again
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace marvoli::render
