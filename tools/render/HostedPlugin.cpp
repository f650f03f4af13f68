#include "HostedPlugin.h"

#include "ComponentStateStreams.h"
#include "HostStateFormat.h"
#include "Interruption.h"
#include "StateSpool.h"
#include "StderrCapture.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include "RenderError.h"
#include <iostream>

namespace marvoli::render
{
namespace
{
[[noreturn]] void pluginError (const juce::String& message)
{
    throw RenderError (ExitCode::pluginFailed, message.toStdString());
}

/** The bundle holds this plug-in, not another one with a JUCE wrapper. */
bool isMarvoli (const juce::PluginDescription& d)
{
    return d.name == "Marvoli" && d.manufacturerName == "Marvoli Audio";
}
} // namespace

HostedPlugin::HostedPlugin (HostFormat f, const PluginBundle& located, double sampleRate, int blockSize,
                            int numChannels, bool variationOutputs)
    : format (f),
      where (located.location.getFullPathName())
{
    juce::OwnedArray<juce::PluginDescription> types;

    if (format == HostFormat::vst3)
    {
        pluginFormat = std::make_unique<juce::VST3PluginFormat>();
        pluginFormat->findAllTypesForFile (types, where);
    }
    else
    {
        const auto& bundle = located.location;
        ignored = SingleBundleLv2::otherBundlesDeclaring (bundle, MARVOLI_LV2_URI);

        Interruption::removeStaleTemporaries (juce::File::getSpecialLocation (juce::File::tempDirectory));
        try
        {
            lv2Bundle = std::make_unique<SingleBundleLv2> (bundle);
        }
        catch (const std::runtime_error& e)
        {
            pluginError (e.what());
        }
        for (const auto& temporary : lv2Bundle->temporaryPaths())
            Interruption::registerTemporary (temporary.toRawUTF8());

        // The LV2 library warns of every other bundle of the same plug-in in three lines; the
        // tool names them itself, in one line each.
        StderrCapture capture;
        pluginFormat = lv2Bundle->createFormat();
        pluginFormat->findAllTypesForFile (types, MARVOLI_LV2_URI);
        for (const auto& line : capture.finish())
            if (! line.contains ("lilv_world_add_plugin(): warning: "))
                std::cerr << line << std::endl;
    }

    if (types.isEmpty())
        pluginError ("no Marvoli plug-in could be loaded from " + where);
    if (! isMarvoli (*types[0]))
        pluginError ("the bundle " + where + " is not Marvoli (it holds \"" + types[0]->name + "\" by \""
                     + types[0]->manufacturerName + "\")");

    juce::String error, libraryMessages;
    {
        // The LV2 library's own complaints join the one line the tool prints when loading fails.
        StderrCapture capture;
        plugin = pluginFormat->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        libraryMessages = capture.finish().joinIntoString ("; ");
    }
    if (plugin == nullptr)
        pluginError ("the plug-in in " + where + " did not start: " + error
                     + (libraryMessages.isNotEmpty() ? " (" + libraryMessages + ")" : juce::String()));
    if (libraryMessages.isNotEmpty())
        std::cerr << libraryMessages << std::endl;
    if (lv2Bundle != nullptr && ! lv2Bundle->binaryLoadedFromBundle())
        pluginError ("the LV2 host loaded Marvoli from another bundle than " + where
                     + " (one in the system's LV2 folders with a higher version?)");

    // The main output, and the variations' own outputs only when asked: otherwise every variation
    // plays in the main mix.
    auto layout = plugin->getBusesLayout();
    if (layout.outputBuses.isEmpty())
        pluginError ("the plug-in has no output bus");
    if (variationOutputs && layout.outputBuses.size() < 9)
        pluginError ("the plug-in has no variation outputs in this format");
    layout.outputBuses.getReference (0) =
        numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference (bus) =
            variationOutputs ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    if (layout != plugin->getBusesLayout() && ! plugin->setBusesLayout (layout))
        pluginError ("the plug-in does not accept " + juce::String (numChannels == 1 ? "a mono" : "a stereo")
                     + " output" + (variationOutputs ? " with its variation outputs" : "") + " in this format");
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

namespace
{
Steinberg::Vst::IComponent& componentOf (juce::AudioPluginInstance& plugin)
{
    // JUCE's VST3 host hands out the plug-in's component to an extensions visitor.
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    auto* component = visitor.component;
    if (component == nullptr)
        pluginError ("the VST3 host gives no access to the plug-in's component");
    return *component;
}
} // namespace

bool HostedPlugin::savePluginState (juce::OutputStream& out)
{
    if (format != HostFormat::vst3)
    {
        const auto block = savePluginState();
        return out.write (block.getData(), block.getSize());
    }

    PluginBlockWriteStream stream (out);
    const auto result = componentOf (*plugin).getState (&stream);
    Interruption::throwIfRequested();
    if (stream.writeFailed())
        return false;
    if ((result != Steinberg::kResultOk && result != Steinberg::kResultTrue) || ! stream.complete())
        pluginError ("the plug-in did not save its state");
    return true;
}

void HostedPlugin::restorePluginState (const StateSpool& pluginBlock)
{
    if (format != HostFormat::vst3)
    {
        // JUCE's LV2 host takes the state only as a whole Turtle document, which it copies and
        // parses before the plug-in's state interface sees it; the tool builds the document
        // straight from the spool and holds nothing else.
        juce::MemoryBlock lv2Template;
        plugin->getStateInformation (lv2Template);
        auto stream = pluginBlock.reader();
        const auto wrapped = HostStateFormat::wrapForLv2Host (lv2Template, *stream, pluginBlock.size());
        if (! wrapped)
            pluginError ("the LV2 host's saved state has no place for the plug-in's state");
        plugin->setStateInformation (wrapped->getData(), (int) wrapped->getSize());
        return;
    }

    // The state call's stream reads the spool a piece at a time; the plug-in holds the only copy.
    FileReadStream stream (pluginBlock.descriptor(), pluginBlock.size());
    const auto result = componentOf (*plugin).setState (&stream);
    if (stream.failed())
        throw RenderError (ExitCode::writeFailed, "cannot read back the temporary file of the plug-in's state");
    if (result != Steinberg::kResultOk && result != Steinberg::kResultTrue)
        pluginError ("the plug-in refused its state");
}

} // namespace marvoli::render
