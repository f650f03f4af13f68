// What a host sees through the built bundles at the seams between its calls: a value it set and a
// restore that replaced it, a save right after a change.
#include "BuiltBundles.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <string>

using namespace hosttest;

namespace
{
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
    // random value and restore the saved state. The plug-in must hold the restored value at once:
    // what it saves then is what was restored. A VST3 host reads the restored value back at once
    // and after the next block. (JUCE's LV2 host keeps its own copy of a value it set and sends it
    // with the next block whatever came between, so there only the plug-in's side is checked.)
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
        int savedOther = 0, wrongAtOnce = 0, wrongAfterABlock = 0;

        for (auto* parameter : plugin->getParameters())
        {
            if (! parameter->isAutomatable())
                continue;

            const auto name = parameter->getName (100).toStdString();
            const float remembered = parameter->getValue();
            parameter->setValue (random.nextFloat());
            plugin->setStateInformation (state.getData(), (int) state.getSize());

            juce::MemoryBlock saved;
            plugin->getStateInformation (saved);
            EXPECT_EQ (saved, state) << name << ": the plug-in holds another value than the restored one";
            savedOther += saved != state;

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

        EXPECT_EQ (savedOther, 0);
        EXPECT_EQ (wrongAtOnce, 0);
        EXPECT_EQ (wrongAfterABlock, 0);

        if (hostReadsBack)
        {
            // Whatever the plug-in's message thread still had to take, it still holds the project.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            playSilentBlock (*plugin);
            juce::MemoryBlock saved;
            plugin->getStateInformation (saved);
            EXPECT_EQ (saved, state) << "the plug-in took a value the host set before the last restore";
        }
        plugin->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostSeams, ::testing::ValuesIn (formatCases()),
                          [] (const auto& info) { return std::string (info.param.name); });
