// What a host sees through the built bundles at the seams between its calls: a value it set and a
// restore that replaced it, a save right after a change.
#include "BuiltBundles.h"
#include "PluginStates.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace hosttest;

namespace
{
/** What two saved states of the plug-in hold differently: attributes of the root and of each
    parameter. */
std::string differences (const juce::MemoryBlock& a, const juce::MemoryBlock& b, bool isLv2)
{
    const auto xa = pluginXml (a, isLv2), xb = pluginXml (b, isLv2);
    if (xa == nullptr || xb == nullptr)
        return "unreadable";
    juce::String text;
    for (int i = 0; i < xa->getNumAttributes(); ++i)
        if (xb->getStringAttribute (xa->getAttributeName (i)) != xa->getAttributeValue (i))
            text << xa->getAttributeName (i) << "=" << xa->getAttributeValue (i).substring (0, 40) << " ";
    for (auto* param : xa->getChildWithTagNameIterator ("PARAM"))
    {
        const auto* other = xb->getChildByAttribute ("id", param->getStringAttribute ("id"));
        if (other == nullptr || other->getStringAttribute ("value") != param->getStringAttribute ("value"))
            text << param->getStringAttribute ("id") << "=" << param->getStringAttribute ("value") << " (restored "
                 << (other != nullptr ? other->getStringAttribute ("value") : "none") << ") ";
    }
    if (xa->getNumChildElements() != xb->getNumChildElements())
        text << "children " << xa->getNumChildElements() << " against " << xb->getNumChildElements();
    return text.toStdString();
}

class HostSeams : public HostLoad
{
protected:
    /** Plays one silent block without notes, as a host does between its other calls. */
    static void playSilentBlock (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), 256);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }
};
} // namespace

TEST_P (HostSeams, ARestoreReplacesEveryValueTheHostSetBeforeIt)
{
    // A validator's state check, run on the host's message thread while the plug-in's own message
    // thread takes each restored project as its own: save; then for every parameter, set it to a
    // random value and restore the saved state. A VST3 host reads the restored value back at once
    // and after the next block; once the plug-in's message thread has turned, the plug-in saves
    // exactly the restored project. (JUCE's LV2 host keeps its own copy of a value it set and sends
    // it with the next block whatever came between, so there only the plug-in's side is checked,
    // before any block.)
    const bool hostReadsBack = GetParam().negotiatesBuses; // VST3
    for (const juce::int64 seed : { 0xbce36a, 0x7dcf60e, 0x444acaf, 0x5ea1f5f })
    {
        SCOPED_TRACE (seed);
        auto plugin = makeInstance (48000.0, 256);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 256);

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        juce::Random random (seed);
        int wrongAtOnce = 0, wrongAfterABlock = 0;

        for (auto* parameter : plugin->getParameters())
        {
            if (! parameter->isAutomatable())
                continue;

            const auto name = parameter->getName (100).toStdString();
            const float remembered = parameter->getValue();
            parameter->setValue (random.nextFloat());
            plugin->setStateInformation (state.getData(), (int) state.getSize());

            if (! hostReadsBack)
                continue;

            const float atOnce = parameter->getValue();
            EXPECT_NEAR (atOnce, remembered, 1.0e-4f) << name << " read at once after the restore";
            wrongAtOnce += std::abs (atOnce - remembered) > 1.0e-4f;

            playSilentBlock (*plugin);
            const float afterABlock = parameter->getValue();
            EXPECT_NEAR (afterABlock, remembered, 1.0e-4f) << name << " read after the next block";
            wrongAfterABlock += std::abs (afterABlock - remembered) > 1.0e-4f;
        }

        EXPECT_EQ (wrongAtOnce, 0);
        EXPECT_EQ (wrongAfterABlock, 0);

        // Whatever the plug-in's message thread still had to take, it holds the project.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        if (hostReadsBack)
            playSilentBlock (*plugin);
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        EXPECT_EQ (saved, state) << "the plug-in took a value the host set before a restore: "
                                 << differences (saved, state, ! hostReadsBack);
        plugin->releaseResources();
    }
}

TEST_P (HostSeams, ARestoredPitchMixIsReportedBeforeTheFirstBlockSoAPreRolledFirstNoteSounds)
{
    // A host that exports a project restores it, asks the plug-in's latency and pre-rolls by it:
    // the note at the project's first sample is delivered in the first block, and what comes out
    // from `latency` samples on is the project's start. A latency learnt only after that first
    // block is too late: the host pre-rolled by less and the note was never delivered.
    // (An LV2 plug-in tells its latency through a port it writes in each run, so an LV2 host runs
    // it once, silently, to learn it.)
    const bool isLv2 = ! GetParam().negotiatesBuses;
    constexpr int block = 1024;
    auto plugin = makeInstance (48000.0, block);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, block);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    // Variation 1's pitch at mix 50, and a main sample whose first sample is loud.
    const auto project =
        pluginState ("<Parameters mainSampleNumCh=\"1\" mainSampleNumSamples=\"3000\" "
                     "mainSampleLoaded=\"1\" mainSampleBinary=\""
                     + soundText (1, 3000, 0.5f) + "\"><PARAM id=\"sound_0_pitch_mix\" value=\"50.0\"/></Parameters>");
    juce::MemoryBlock fresh;
    plugin->getStateInformation (fresh);
    const auto state = isLv2 ? withPluginBlock (fresh, project) : hostState (project);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    if (isLv2)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }
    // The host's own message loop turns while it reads the project.
    for (int i = 0; i < 100 && plugin->getLatencySamples() == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const int latency = plugin->getLatencySamples();
    ASSERT_GT (latency, 0) << "the host pre-rolls by nothing";

    std::vector<float> played;
    for (int b = 0; b * block < latency + 4 * block; ++b)
    {
        buffer.clear();
        midi.clear();
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 0);
        plugin->processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
            played.push_back (buffer.getSample (0, i));
    }
    const auto onset = std::find_if (played.begin(), played.end(), [] (float x) { return std::abs (x) > 1.0e-3f; });
    ASSERT_NE (onset, played.end()) << "the first note is silent";
    EXPECT_EQ (onset - played.begin(), latency) << "the first note is not at the project's start";
    plugin->releaseResources();
}

TEST_P (HostSeams, ASaveRightAfterAHostChangeCarriesIt)
{
    // A VST3 host hands a change to the plug-in at once, and a save right after it carries it. (An
    // LV2 host hands it over only in one of the plug-in's runs, which it chooses: what a save then
    // holds depends on the host's delivery, not on the plug-in.)
    const bool isLv2 = ! GetParam().negotiatesBuses;
    if (isLv2)
        GTEST_SKIP() << "an LV2 host delivers a change only with a run of its choosing";
    auto plugin = makeInstance (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    struct Change
    {
        const char* id;
        const char* name;
        float normalised;
        float expected; // in the parameter's own range
    };
    for (const auto& change :
         { Change { "sound_0_pitch_mix", "Sound 1 Pitch Mix", 0.25f, 25.0f }, Change { "mix", "Mix", 0.8f, 80.0f },
           Change { "sound_7_echo_mix", "Sound 8 Echo Mix", 0.1f, 10.0f } })
    {
        SCOPED_TRACE (change.id);
        auto* parameter = findParameter (*plugin, change.name);
        ASSERT_NE (parameter, nullptr);
        parameter->setValue (change.normalised);

        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto xml = pluginXml (saved, isLv2);
        ASSERT_NE (xml, nullptr);
        const auto* element = xml->getChildByAttribute ("id", change.id);
        ASSERT_NE (element, nullptr);
        EXPECT_NEAR (element->getDoubleAttribute ("value"), change.expected, 1.0e-3);
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostSeams, ::testing::ValuesIn (formatCases()),
                          [] (const auto& info) { return std::string (info.param.name); });
