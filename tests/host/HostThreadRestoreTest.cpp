// Project loads through the built VST3 bundle, as a Linux host does them: the state arrives on a
// thread of the host's while the plug-in's own message thread is busy with the window and with
// following the notes. Building or destroying anything of the window on the host's thread races
// that message thread (heap corruption, calls into destroyed objects).
#include "PluginStates.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace hosttest;

namespace
{
/** Projects with sounds and patterns, with sounds and no pattern, and a pattern alone. */
std::vector<juce::MemoryBlock> projects()
{
    bool rowsA[4] { true, true, false, false }, rowsC[4] { false, false, true, true };
    const auto slot = [] (int v, int k, int channels, int frames)
    {
        const auto key = "variation" + juce::String (v) + "_slot" + juce::String (k) + "_binary";
        return " " + key + "=\"" + soundText (channels, frames, 0.25f) + "\" " + key + "_numCh=\""
               + juce::String (channels) + "\" " + key + "_numSm=\"" + juce::String (frames) + "\"";
    };

    const juce::String withSounds =
        "<Parameters mainSampleNumCh=\"2\" mainSampleNumSamples=\"3000\" mainSampleLoaded=\"1\"" + slot (0, 0, 1, 2000)
        + slot (1, 0, 2, 1500) + slot (2, 1, 1, 700) + " mainSampleBinary=\"" + soundText (2, 3000, 0.5f) + "\">";

    return { hostState (pluginState (withSounds + patternXml (rowsA, 0) + "</Parameters>")),
             hostState (pluginState (withSounds + "</Parameters>")),
             hostState (pluginState ("<Parameters uiPageNum=\"1\">" + patternXml (rowsC, 3) + "</Parameters>")) };
}

class HostThreadRestore : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juce.reset(); }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

TEST_F (HostThreadRestore, ProjectsLoadOnAHostThreadWhileThePluginsMessageThreadIsBusy)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // <bundle>/Contents/x86_64-linux/Marvoli.so → <bundle>
    format.findAllTypesForFile (
        types, juce::File (MARVOLI_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName());
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (48000.0, 256);

    const auto states = projects();
    // A fixed number, however slow the machine (a sanitizer build opens a window in seconds): the
    // outcome never depends on the clock.
    constexpr int restores = 40;
    std::atomic<bool> finished { false };
    std::atomic<int> restored { 0 };

    // The host's loading thread.
    std::thread loader (
        [&]
        {
            for (int i = 0; i < restores; ++i)
            {
                const auto& state = states[(size_t) i % states.size()];
                plugin->setStateInformation (state.getData(), (int) state.getSize());
                restored = i + 1;
            }
            finished = true;
        });

    // The host's audio thread: every note is published for the plug-in's window to follow.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            for (int i = 0; ! finished.load(); ++i)
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 24 + i % 36, (juce::uint8) 100), i % 256);
                midi.addEvent (juce::MidiMessage::noteOff (1, 24 + (i + 35) % 36), 200);
                plugin->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (1)); // about a host's pace
            }
        });

    // The host's message thread opens and closes the window (it also grants the loading thread the
    // host's message-manager lock that JUCE's hosting takes around every restore).
    int windows = 0;
    while (! finished.load())
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        window.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ++windows;
    }

    loader.join();
    audio.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    std::cout << restored.load() << " restores, " << windows << " windows opened and closed\n";
    EXPECT_EQ (restored.load(), restores);
    EXPECT_GT (windows, 0);

    // The plug-in holds the last project restored.
    const auto& last = states[(size_t) (restored.load() - 1) % states.size()];
    plugin->setStateInformation (last.getData(), (int) last.getSize());
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByName ("IComponent"), nullptr);

    plugin->releaseResources();
    plugin.reset();
}
