// Loads the built plug-in the way a DAW does: the bundle on disk, its factory, an instance.
#include "../support/ExpectedLayout.h"
#include "BuiltBundles.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

using namespace hosttest;

namespace
{
float runBlocks (juce::AudioPluginInstance& plugin, double rate, std::initializer_list<int> sizes, bool& allFinite,
                 bool withNotes = true)
{
    const int maxBlock = 1024;
    plugin.prepareToPlay (rate, maxBlock);
    float peak = 0.0f;
    allFinite = true;
    int note = 40;

    for (int size : sizes)
    {
        juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), size);
        buffer.clear();
        juce::MidiBuffer midi;
        if (withNotes)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, note - 1), size - 1);
        }
        ++note;
        plugin.processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < size; ++i)
            {
                const auto x = buffer.getSample (ch, i);
                allFinite = allFinite && std::isfinite (x);
                peak = std::max (peak, std::abs (x));
            }
    }

    plugin.releaseResources();
    return peak;
}
} // namespace

TEST_P (HostLoad, DescribesAnInstrumentWithMidiInAndStereoOut)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Marvoli");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto plugin = makeInstance();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Marvoli");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST_P (HostLoad, AcceptsAMonoOutput)
{
    if (! GetParam().negotiatesBuses)
        GTEST_SKIP() << "this format's ports are fixed by the plug-in's manifest";

    auto plugin = makeInstance();
    ASSERT_NE (plugin, nullptr);
    auto layout = plugin->getBusesLayout();
    ASSERT_GE (layout.outputBuses.size(), 1);
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (plugin->setBusesLayout (layout));
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);

    bool finite = false;
    EXPECT_EQ (runBlocks (*plugin, 48000.0, { 64, 100 }, finite), 0.0f);
    EXPECT_TRUE (finite);
}

TEST_P (HostLoad, ListsTheParametersInLayoutOrder)
{
    auto plugin = makeInstance();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    const auto expectedParams = expected::expectedLayout();

    ASSERT_GE (params.size(), (int) expectedParams.size());
    EXPECT_LE (params.size(), (int) expectedParams.size() + 1) << "only the wrapper's bypass may follow";

    if (GetParam().keepsParameterOrder)
    {
        for (size_t i = 0; i < expectedParams.size(); ++i)
            EXPECT_EQ (params[(int) i]->getName (100).toStdString(), expectedParams[i].name) << "index " << i;
    }
    else
    {
        for (const auto& e : expectedParams)
            EXPECT_NE (findParameter (*plugin, e.name), nullptr) << e.name;
    }
}

TEST_P (HostLoad, BlocksOfSeveralSizesAreSilentAndFinite)
{
    auto plugin = makeInstance();
    ASSERT_NE (plugin, nullptr);

    for (double rate : { 44100.0, 48000.0 })
    {
        bool finite = false;
        EXPECT_EQ (runBlocks (*plugin, rate, { 1, 64, 256, 480, 512, 1024, 7 }, finite), 0.0f) << rate;
        EXPECT_TRUE (finite) << rate;
    }
}

TEST_P (HostLoad, IsToldTheLatencyOnlyWhilePitchIsInUse)
{
    // Out of the box no variation can sound pitched and nothing waits: latency 0. With a pitch mix
    // above 0 every path waits for the pitch stage, a figure of the stretcher's own (under 50 ms);
    // the host learns it when it prepares the plug-in, and when the plug-in takes it between notes
    // while playing.
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto plugin = makeInstance (rate, 512);
        ASSERT_NE (plugin, nullptr);
        auto* pitchMix = findParameter (*plugin, "Sound 3 Pitch Mix");
        ASSERT_NE (pitchMix, nullptr);

        juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        // Some formats hand parameter changes over in the audio callback and read the plug-in's
        // latency after a block; the plug-in passes on a latency it took while playing from its
        // message thread.
        auto playAndListen = [&]
        {
            for (int b = 0; b < 4; ++b)
            {
                buffer.clear();
                plugin->processBlock (buffer, midi);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }
        };

        plugin->prepareToPlay (rate, 512);
        playAndListen();
        EXPECT_EQ (plugin->getLatencySamples(), 0);

        pitchMix->setValueNotifyingHost (0.5f);
        playAndListen();
        const int pitchLatency = plugin->getLatencySamples();
        EXPECT_GT (pitchLatency, 0);
        EXPECT_LT (pitchLatency, (int) (0.05 * rate));

        plugin->releaseResources();
        plugin->prepareToPlay (rate, 512);
        playAndListen();
        EXPECT_EQ (plugin->getLatencySamples(), pitchLatency) << "prepared again with the pitch mix in use";

        pitchMix->setValueNotifyingHost (0.0f);
        playAndListen();
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        plugin->releaseResources();
    }
}

TEST_P (HostLoad, SavedStateRoundTripsThroughTheHost)
{
    auto first = makeInstance();
    ASSERT_NE (first, nullptr);
    auto* mix = findParameter (*first, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.25f);

    // Some formats hand parameter changes to the plug-in only in its audio callback, and the
    // plug-in's parameter tree copies values into its state on a timer.
    // No notes here: every note counts into the saved playback index.
    bool finite = false;
    runBlocks (*first, 48000.0, { 64 }, finite, false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 9u);

    auto second = makeInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    runBlocks (*second, 48000.0, { 64 }, finite, false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_NEAR (findParameter (*second, "Mix")->getValue(), 0.25f, 1.0e-4f);

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (saved, again);
}

/** This process's resident memory in bytes, from the kernel's own count (0 where there is none). */
juce::int64 residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? fields[1].getLargeIntValue() * 4096 : 0;
}

TEST_P (HostLoad, ManyNotesWithoutAMessageLoopLeaveMemoryFlat)
{
    // A host that renders without ever running a message loop: nothing the notes cause may pile up.
    auto instance = makeInstance (48000.0, 64);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), 64);
    juce::MidiBuffer midi;
    auto play = [&] (int notes)
    {
        for (int i = 0; i < notes; ++i)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 24 + i % 48, (juce::uint8) 100), i % 64);
            instance->processBlock (buffer, midi);
        }
    };

    play (2000); // everything a first note allocates is in place
    const auto before = residentBytes();
    play (200000);
    const auto after = residentBytes();
    instance->releaseResources();

    std::cout << GetParam().name << ": resident memory " << before / 1024 << " KiB before 200,000 notes, "
              << after / 1024 << " KiB after" << std::endl;
    if (before == 0)
        GTEST_SKIP() << "no resident-memory count on this system";
    EXPECT_LT (after - before, 4 * 1024 * 1024);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostLoad, ::testing::ValuesIn (formatCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
/** Sets an environment variable for its lifetime. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variable, const juce::String& value)
        : name (variable)
    {
        if (const char* old = std::getenv (variable))
            saved = old;
        ::setenv (variable, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (saved)
            ::setenv (name, saved->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

/** A copy of the built bundle whose binary is not a library and which claims a higher version,
    so that an LV2 world that sees it prefers it and fails to load it. */
juce::File damagedDecoy (const juce::File& folder)
{
    const auto decoy = folder.getChildFile ("Marvoli.lv2");
    folder.createDirectory();
    juce::File (MARVOLI_LV2_BUNDLE_DIR).copyDirectoryTo (decoy);
    decoy.getChildFile ("libMarvoli.so").replaceWithText ("not a library");
    decoy.getChildFile ("manifest.ttl")
        .appendText ("<" MARVOLI_LV2_URI "> <http://lv2plug.in/ns/lv2core#minorVersion> 99 .\n");
    return decoy;
}
} // namespace

TEST (HostLv2Bundle, LoadsTheNamedBundleWhateverElseIsInstalled)
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    const juce::TemporaryFile folder;
    const auto home = folder.getFile().getChildFile ("home");
    const auto inHome = damagedDecoy (home.getChildFile (".lv2"));
    const auto onPath = damagedDecoy (folder.getFile().getChildFile ("lv2-path"));
    const ScopedEnvironment homeVariable ("HOME", home.getFullPathName());
    const ScopedEnvironment pathVariable ("LV2_PATH", onPath.getParentDirectory().getFullPathName());

    // The decoy is what a world made the usual way hands out: its binary does not load.
    {
        juce::LV2PluginFormat usual;
        juce::OwnedArray<juce::PluginDescription> types;
        usual.findAllTypesForFile (types, MARVOLI_LV2_URI);
        ASSERT_EQ (types.size(), 1);
        juce::String error;
        EXPECT_EQ (usual.createInstanceFromDescription (*types[0], 48000.0, 512, error), nullptr);
    }

    const juce::File built (MARVOLI_LV2_BUNDLE_DIR);
    const auto others = marvoli::SingleBundleLv2::otherBundlesDeclaring (built, MARVOLI_LV2_URI);
    EXPECT_TRUE (others.contains (inHome));
    EXPECT_TRUE (others.contains (onPath));
    for (const auto& other : others)
        std::cerr << "host test: ignoring another Marvoli LV2 bundle at " << other.getFullPathName() << std::endl;

    marvoli::SingleBundleLv2 single (built);
    auto format = single.createFormat();
    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, MARVOLI_LV2_URI);
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto plugin = format->createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_TRUE (single.binaryLoadedFromBundle());

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    plugin->releaseResources();
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST (HostLv2Bundle, ManifestNamesItsPresetAndAMailAddressForItsAuthor)
{
    // What a host lists: a preset with an empty label shows as a blank line, and an author address
    // without a scheme is read as a file beside the bundle.
    const juce::File built (MARVOLI_LV2_BUNDLE_DIR);
    juce::String turtle;
    for (const auto& file : built.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        turtle << file.loadFileAsString() << "\n";
    ASSERT_TRUE (turtle.contains ("pset:Preset")) << "the bundle lists no preset";

    EXPECT_FALSE (turtle.contains ("rdfs:label \"\"")) << "something is listed without a name";
    EXPECT_TRUE (turtle.contains ("rdfs:label \"Default\"")) << "the one program is not listed by name";

    juce::StringArray mailboxes;
    for (const auto& line : juce::StringArray::fromLines (turtle))
        if (line.contains ("foaf:mbox"))
            mailboxes.add (line.fromFirstOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (">", false, false));
    ASSERT_FALSE (mailboxes.isEmpty());
    for (const auto& mailbox : mailboxes)
        EXPECT_TRUE (mailbox.startsWith ("mailto:") && mailbox.contains ("@")) << mailbox.toStdString();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
