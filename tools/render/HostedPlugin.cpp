#include "HostedPlugin.h"

#include "HostStateFormat.h"
#include "RenderError.h"

namespace marvoli::render
{
namespace
{
[[noreturn]] void pluginError (const juce::String& message)
{
    throw RenderError (ExitCode::pluginFailed, message.toStdString());
}

/** The first of the candidates that exists. */
juce::File firstExisting (std::initializer_list<juce::File> candidates)
{
    for (const auto& f : candidates)
        if (f.exists())
            return f;
    return *candidates.begin();
}

juce::File defaultVst3Bundle()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return firstExisting ({ juce::File (MARVOLI_BUILT_VST3_BINARY_DIR).getParentDirectory().getParentDirectory(),
                            home.getChildFile (".vst3/Marvoli.vst3") });
}

juce::File defaultLv2Folder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto built = juce::String (MARVOLI_BUILT_LV2_BUNDLE);
    return built.isNotEmpty() && juce::File (built).exists() ? juce::File (built).getParentDirectory()
                                                             : home.getChildFile (".lv2");
}
} // namespace

HostedPlugin::HostedPlugin (HostFormat f, const juce::String& path, double sampleRate, int blockSize, int numChannels)
    : format (f)
{
    juce::String identifier;

    if (format == HostFormat::vst3)
    {
        pluginFormat = std::make_unique<juce::VST3PluginFormat>();
        const auto bundle = path.isNotEmpty() ? juce::File (path) : defaultVst3Bundle();
        where = bundle.getFullPathName();
        if (! bundle.exists())
            pluginError ("plug-in bundle not found: " + where);
        identifier = where;
    }
    else
    {
        auto lv2 = std::make_unique<juce::LV2PluginFormat>();
        auto folder = path.isNotEmpty() ? juce::File (path) : defaultLv2Folder();
        if (folder.getFileExtension() == ".lv2")
            folder = folder.getParentDirectory();
        where = folder.getFullPathName();
        if (! folder.isDirectory())
            pluginError ("LV2 folder not found: " + where);
        lv2->searchPathsForPlugins (juce::FileSearchPath (where), false, false);
        identifier = MARVOLI_LV2_URI;
        pluginFormat = std::move (lv2);
    }

    juce::OwnedArray<juce::PluginDescription> types;
    pluginFormat->findAllTypesForFile (types, identifier);
    if (types.isEmpty())
        pluginError ("no Marvoli plug-in could be loaded from " + where);

    juce::String error;
    plugin = pluginFormat->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        pluginError ("the plug-in in " + where + " did not start: " + error);

    if (plugin->getTotalNumOutputChannels() != numChannels)
    {
        auto layout = plugin->getBusesLayout();
        if (layout.outputBuses.size() != 1)
            pluginError ("the plug-in has no single output bus");
        layout.outputBuses.getReference (0) =
            numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        if (! plugin->setBusesLayout (layout))
            pluginError ("the plug-in does not accept " + juce::String (numChannels == 1 ? "a mono" : "a stereo")
                         + " output in this format");
    }
}

HostedPlugin::~HostedPlugin() = default;

juce::MemoryBlock HostedPlugin::savePluginState()
{
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);

    const auto block = format == HostFormat::vst3 ? HostStateFormat::unwrapVst3Host (hostState)
                                                  : HostStateFormat::unwrapLv2Host (hostState);
    if (! block)
        pluginError ("the plug-in's saved state could not be read back from the host");
    return *block;
}

void HostedPlugin::restorePluginState (const juce::MemoryBlock& pluginBlock)
{
    if (format == HostFormat::vst3)
    {
        const auto wrapped = HostStateFormat::wrapForVst3Host (pluginBlock);
        plugin->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        return;
    }

    // JUCE's LV2 host restores a Turtle document: a fresh save of this instance is the template.
    juce::MemoryBlock lv2Template;
    plugin->getStateInformation (lv2Template);
    const auto wrapped = HostStateFormat::wrapForLv2Host (lv2Template, pluginBlock);
    if (! wrapped)
        pluginError ("the LV2 host's saved state has no place for the plug-in's state");
    plugin->setStateInformation (wrapped->getData(), (int) wrapped->getSize());
}
} // namespace marvoli::render
