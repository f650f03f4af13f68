// The variations' own outputs as a host switches them: the built VST3 with its buses off (the
// main output alone, as a host that never asks sees it), all on and only some on, each bus
// against what its part plays alone on the main output.
#include "BuiltBundles.h"
#include "PluginStates.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <set>

using namespace hosttest;

namespace
{
constexpr int numVariations = 8;
constexpr int block = 512;
constexpr int noteSpacing = 1024; // each note's take (600 frames) ends before the next note
constexpr int length = (numVariations + 1) * noteSpacing;

/** A project whose k-th note plays variation k (its pad) over the main sample; `withMain` and
    `variations` say which of those sounds it holds. Variation 3's pitch is in use, so every path
    waits for the pitch stage's latency. */
juce::MemoryBlock project (bool withMain, const std::set<int>& variations)
{
    juce::String xml ("<Parameters");
    if (withMain)
        xml << " mainSampleNumCh=\"1\" mainSampleNumSamples=\"3000\" mainSampleLoaded=\"1\" mainSampleBinary=\""
            << soundText (1, 3000, 0.1f) << "\"";
    for (int v : variations)
    {
        const auto key = "variation" + juce::String (v) + "_slot0_binary";
        xml << " " << key << "=\"" << soundText (2, 600, 0.05f * (float) (v + 1)) << "\" " << key << "_numCh=\"2\" "
            << key << "_numSm=\"600\"";
    }
    bool rows[4] { true, false, false, false };
    // Pad i plays variation (i + 7) % 8 + 1: the first note (step 1) plays variation 1.
    xml << "><PARAM id=\"sound_2_pitch_mix\" value=\"50.0\"/><PARAM id=\"mix\" value=\"80.0\"/>"
        << "<PARAM id=\"output\" value=\"-3.0\"/>" << patternXml (rows, 7) << "</Parameters>";
    return hostState (pluginState (xml));
}

class HostOutputs : public HostLoad
{
protected:
    /** An instance holding `state`, with the variation outputs in `ownOutputs` (0-based) on, played
        one note every noteSpacing samples; all its output channels, bus after bus. */
    juce::AudioBuffer<float> play (const juce::MemoryBlock& state, const std::set<int>& ownOutputs)
    {
        auto plugin = makeInstance (48000.0, block);
        if (plugin == nullptr)
            return {};
        plugin->releaseResources(); // a prepared VST3 answers layouts without asking the plug-in
        auto layout = plugin->getBusesLayout();
        for (int v : ownOutputs)
            layout.outputBuses.getReference (v + 1) = juce::AudioChannelSet::stereo();
        EXPECT_TRUE (plugin->setBusesLayout (layout));
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        plugin->prepareToPlay (48000.0, block);
        // The latency reaches the host through its message loop.
        for (int i = 0; i < 100 && plugin->getLatencySamples() == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_GT (plugin->getLatencySamples(), 0);

        juce::AudioBuffer<float> all (plugin->getTotalNumOutputChannels(), length);
        for (int start = 0; start < length; start += block)
        {
            juce::AudioBuffer<float> buffer (all.getNumChannels(), block);
            buffer.clear();
            juce::MidiBuffer midi;
            for (int k = 0; k < numVariations; ++k)
                if (juce::isPositiveAndBelow (k * noteSpacing - start, block))
                    midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), k * noteSpacing - start);
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < all.getNumChannels(); ++ch)
                all.copyFrom (ch, start, buffer, ch, 0, block);
        }
        plugin->releaseResources();
        return all;
    }

    /** What each part (the main sample, then variations 1..8) plays alone with every output off. */
    void playParts()
    {
        parts.push_back (play (project (true, {}), {}));
        for (int v = 0; v < numVariations; ++v)
            parts.push_back (play (project (false, { v }), {}));
    }

    static void expectSame (const juce::AudioBuffer<float>& out, int firstChannel,
                            const juce::AudioBuffer<float>& expected, const std::string& what)
    {
        ASSERT_GE (out.getNumChannels(), firstChannel + 2) << what;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (out.getSample (firstChannel + ch, i), expected.getSample (ch, i), 1.0e-6f)
                    << what << ", channel " << ch << ", sample " << i;
    }

    std::vector<juce::AudioBuffer<float>> parts;
};
} // namespace

TEST_P (HostOutputs, OffByDefaultWithTheMainOutputAloneAndTheMixOfEveryPart)
{
    auto plugin = makeInstance();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getBusCount (false), 1 + numVariations);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    for (int v = 0; v < numVariations; ++v)
    {
        EXPECT_EQ (plugin->getBus (false, v + 1)->getName(), "Variation " + juce::String (v + 1));
        EXPECT_FALSE (plugin->getBus (false, v + 1)->isEnabled());
    }

    // A mono or a stereo main output with any output in another set than stereo is refused.
    plugin->releaseResources();
    auto layout = plugin->getBusesLayout();
    layout.outputBuses.getReference (3) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->setBusesLayout (layout));
    layout.outputBuses.getReference (3) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (plugin->setBusesLayout (layout));
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 3);
    plugin.reset();

    // With every output off the main output is the mix of the parts.
    playParts();
    std::set<int> all;
    for (int v = 0; v < numVariations; ++v)
        all.insert (v);
    const auto mixed = play (project (true, all), {});
    ASSERT_EQ (mixed.getNumChannels(), 2);
    juce::AudioBuffer<float> sum (2, length);
    sum.clear();
    for (const auto& part : parts)
        for (int ch = 0; ch < 2; ++ch)
            sum.addFrom (ch, 0, part, ch, 0, length);
    expectSame (mixed, 0, sum, "the main output");
    for (const auto& part : parts)
        EXPECT_GT (part.getMagnitude (0, length), 0.001f) << "every part sounds";
}

TEST_P (HostOutputs, EachOutputSwitchedOnCarriesItsVariationAndTheMainOutputTheRest)
{
    playParts();
    std::set<int> every;
    for (int v = 0; v < numVariations; ++v)
        every.insert (v);

    for (const auto& ownOutputs : std::vector<std::set<int>> { every, { 1, 4, 7 }, { 0 } })
    {
        juce::String name ("outputs on:");
        for (int v : ownOutputs)
            name << " " << v + 1;
        SCOPED_TRACE (name);

        const auto out = play (project (true, every), ownOutputs);
        ASSERT_EQ (out.getNumChannels(), 2 + 2 * (int) ownOutputs.size());

        // The main output: the main sample and the variations without an output of their own.
        juce::AudioBuffer<float> rest (2, length);
        rest.makeCopyOf (parts[0]);
        for (int v = 0; v < numVariations; ++v)
            if (ownOutputs.count (v) == 0)
                for (int ch = 0; ch < 2; ++ch)
                    rest.addFrom (ch, 0, parts[(size_t) v + 1], ch, 0, length);
        expectSame (out, 0, rest, "the main output");

        // The enabled buses follow the main one in order, each with its variation alone.
        int channel = 2;
        for (int v : ownOutputs)
        {
            expectSame (out, channel, parts[(size_t) v + 1], "variation " + std::to_string (v + 1));
            channel += 2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Vst3, HostOutputs, ::testing::Values (formatCases()[0]),
                          [] (const auto& info) { return std::string (info.param.name); });
