/*
 * Checks the plugin processor's host-facing shell: the fixed answers it gives a host, which output
 * buses it offers under each plugin wrapper, which bus layouts it accepts, how prepareToPlay sizes
 * and resets the playback engine's buffers, that processBlock leaves every channel silent and the
 * MIDI buffer empty, and when it reports the pitch stage's latency. Each test builds its own
 * TarnikAudioProcessor, and several reach engine internals through PlaybackEngineTestAccess
 * wrapped around the engine from getEngine. After changing a parameter, the tests run
 * prepareToPlay or processBlock before reading a result.
 */
#include "plugin/PluginProcessor.h"
#include "support/NotesAndSounds.h"
#include "support/PlaybackEngineTestAccess.h"

#include <gtest/gtest.h>

#include <functional>

using namespace marvoli;

TEST (ProcessorShell, AnswersTheHostsFixedQuestions)
{
    TarnikAudioProcessor p;
    EXPECT_EQ (p.getName(), "Marvoli");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default"); // hosts list it as the one preset
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());

    EXPECT_EQ (p.getBusCount (true), 0);
    // One main output plus one bus per variation. ASSERT stops the test here because the loop
    // below reads buses 1 to numVariations.
    ASSERT_EQ (p.getBusCount (false), 1 + numVariations);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
    // A host sees the main output alone until it switches a variation's output on.
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    // Variation buses sit after the main output at index v + 1, and their names count from 1.
    for (int v = 0; v < numVariations; ++v)
    {
        const auto* bus = p.getBus (false, v + 1);
        EXPECT_EQ (bus->getName(), "Variation " + juce::String (v + 1));
        EXPECT_FALSE (bus->isEnabledByDefault());
        EXPECT_FALSE (bus->isEnabled());
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
}

TEST (ProcessorShell, OnlyAHostThatChoosesBusesGetsTheVariationOutputs)
{
    // The LV2 wrapper switches every bus on and cannot tell which ports its host connected; the
    // Standalone plays the main output alone.
    const std::pair<juce::AudioProcessor::WrapperType, int> cases[] {
        { juce::AudioProcessor::wrapperType_VST3, 1 + numVariations },
        { juce::AudioProcessor::wrapperType_LV2, 1 },
        { juce::AudioProcessor::wrapperType_Standalone, 1 },
    };
    for (const auto& [wrapper, buses] : cases)
    {
        // The wrapper type is a global that is read while the processor is constructed. It is set
        // just before construction and reset to Undefined straight after, so later tests build a
        // processor with no wrapper.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapper;
        TarnikAudioProcessor p;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        // Streaming the wrapper's description makes a failure name its case.
        EXPECT_EQ (p.getBusCount (false), buses) << juce::AudioProcessor::getWrapperTypeDescription (wrapper);
        p.enableAllBuses(); // what the LV2 wrapper does
        // Every bus offered is stereo, so enabling them all gives 2 channels per bus: 18 for VST3
        // with eight variations, and 2 for LV2 and Standalone.
        EXPECT_EQ (p.getTotalNumOutputChannels(), 2 * buses);
    }
}

TEST (ProcessorShell, AcceptsAMonoOrStereoMainOutputWithEachVariationOutputOffOrStereo)
{
    TarnikAudioProcessor p;
    const auto off = juce::AudioChannelSet::disabled();
    const auto stereo = juce::AudioChannelSet::stereo();
    // Builds a complete output layout with the main set at index 0 and one set per variation
    // chosen by the callback. Every layout therefore has 1 + numVariations buses. The second loop
    // uses it to make one variation wrong while the other variations alternate between off (even)
    // and stereo (odd), so a rejection can only come from that bus.
    const auto layoutOf = [&] (juce::AudioChannelSet main, std::function<juce::AudioChannelSet (int)> variation)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (main);
        for (int v = 0; v < numVariations; ++v)
            layout.outputBuses.add (variation (v));
        return layout;
    };

    // The main output's set × every on/off pattern of the eight variation outputs.
    const std::pair<juce::AudioChannelSet, bool> mains[] {
        { juce::AudioChannelSet::mono(), true },
        { stereo, true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { off, false },
    };
    // Each main set is paired with every bitmask from 0 to 2^numVariations − 1. Bit v of on makes
    // variation v's output stereo, so on = 5 enables variations 0 and 2. The accepted flag must
    // hold whatever the variation pattern is.
    for (const auto& [main, accepted] : mains)
        for (int on = 0; on < (1 << numVariations); ++on)
            EXPECT_EQ (
                p.checkBusesLayoutSupported (layoutOf (main, [&] (int v) { return (on >> v) & 1 ? stereo : off; })),
                accepted)
                << main.getDescription() << " with outputs " << on;

    // A variation output in any other set than stereo, among others that are fine.
    for (const auto& wrong : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::quadraphonic(),
                               juce::AudioChannelSet::create5point1() })
        for (int v = 0; v < numVariations; ++v)
            EXPECT_FALSE (p.checkBusesLayoutSupported (
                layoutOf (stereo, [&] (int w) { return w == v ? wrong : (w % 2 ? stereo : off); })))
                << wrong.getDescription() << " on variation " << v + 1;

    // A mono main plus a stereo variation 2 gives 1 + 2 = 3 output channels once applied.
    auto layout = layoutOf (juce::AudioChannelSet::mono(), [&] (int v) { return v == 2 ? stereo : off; });
    ASSERT_TRUE (p.setBusesLayout (layout));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 3);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 1);

    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (p.setBusesLayout (layout));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 3); // the previous layout stays
}

TEST (ProcessorShell, PrepareSizesBuffersAndRepeatedPrepareReallocatesNothing)
{
    TarnikAudioProcessor p;
    marvoli::PlaybackEngineTestAccess a (p.getEngine());
    p.prepareToPlay (48000.0, 256);

    // The main bus, the variation bus and the variation buffer are each sized to stereo and to the
    // block size passed to prepareToPlay.
    for (auto* b : { &a.mainBus(), &a.variationBus(), &a.variationBuffer() })
    {
        EXPECT_EQ (b->getNumChannels(), 2);
        EXPECT_EQ (b->getNumSamples(), 256);
    }

    // Channel-0 data pointers are kept so the test can show that a second prepare at the same rate
    // and size reuses the same allocations.
    const float* before[] { a.mainBus().getReadPointer (0), a.variationBus().getReadPointer (0),
                            a.variationBuffer().getReadPointer (0) };

    // A note on its way through the main sample's delay line when the host prepares again.
    a.setMainDelay (1000);
    // The impulse and note 24 give the main path something to carry into the 1000-sample delay.
    // The ASSERT confirms the delay holds it before the second prepare.
    a.installMainSample (marvoli::test::impulseSound (2, 64));
    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (marvoli::test::noteOn (24), 0);
    p.processBlock (out, midi);
    ASSERT_TRUE (a.mainDelay().holdsSound());
    // All eight variations are marked active by hand, so the prepare below has state to reset.
    for (int v = 0; v < 8; ++v)
        a.variationActive()[v] = true;

    p.prepareToPlay (48000.0, 256);

    const float* after[] { a.mainBus().getReadPointer (0), a.variationBus().getReadPointer (0),
                           a.variationBuffer().getReadPointer (0) };
    for (size_t i = 0; i < std::size (before); ++i)
        EXPECT_EQ (before[i], after[i]) << "buffer " << i << " was reallocated";

    // Preparing again empties the delay line, sets its length back to 0 because no pitch mix is in
    // use, and deactivates every variation.
    EXPECT_FALSE (a.mainDelay().holdsSound());
    EXPECT_EQ (a.mainDelay().getDelay(), 0) << "no pitch in use: nothing waits";
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE (a.engine.isVariationActive (v));
}

TEST (ProcessorShell, PrepareFollowsTheBusLayoutAndBlockSize)
{
    TarnikAudioProcessor p;
    marvoli::PlaybackEngineTestAccess a (p.getEngine());

    auto mono = p.getBusesLayout();
    mono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (p.setBusesLayout (mono));
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (a.mainBus().getNumChannels(), 1);
    EXPECT_EQ (a.mainBus().getNumSamples(), 512);

    // The variations' own outputs take the main output's channels, whatever else is on.
    for (int bus = 1; bus <= numVariations; ++bus)
        mono.outputBuses.getReference (bus) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (mono));
    p.prepareToPlay (44100.0, 512);
    // The total is 1 mono main channel plus 2 for each of the eight variations, yet the main bus
    // buffer stays at 1 channel.
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1 + 2 * numVariations);
    EXPECT_EQ (a.mainBus().getNumChannels(), 1);
}

TEST (ProcessorShell, OutputIsSilentWhateverTheBufferHeld)
{
    // The layout's main output and variation outputs on, against the channels the host's buffer
    // holds: as many, more, or fewer than the layout names.
    struct Case
    {
        // name labels the SCOPED_TRACE. ownOutputs lists zero-based variation indices whose bus
        // (index v + 1) is switched to stereo. bufferChannels is the channel count of the host's
        // buffer. For example, variations 2 and 5 on need 2 + 2 + 2 = 6 channels, but the buffer
        // holds 5.
        const char* name;
        juce::AudioChannelSet main;
        std::initializer_list<int> ownOutputs;
        int bufferChannels;
    };
    const Case cases[] {
        { "stereo", juce::AudioChannelSet::stereo(), {}, 2 },
        { "stereo, more channels", juce::AudioChannelSet::stereo(), {}, 3 },
        { "mono, more channels", juce::AudioChannelSet::mono(), {}, 2 },
        { "variation 2 on", juce::AudioChannelSet::stereo(), { 1 }, 4 },
        { "variations 2 and 5 on, one output short", juce::AudioChannelSet::stereo(), { 1, 4 }, 5 },
        { "variation 2 on, its output missing", juce::AudioChannelSet::stereo(), { 1 }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarnikAudioProcessor p;
        auto layout = p.getBusesLayout();
        layout.outputBuses.getReference (0) = c.main;
        for (int v : c.ownOutputs)
            layout.outputBuses.getReference (v + 1) = juce::AudioChannelSet::stereo();
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (44100.0, 128);

        juce::AudioBuffer<float> buffer (c.bufferChannels, 128);
        // Every sample starts at 0.5, so a zero magnitude afterwards proves each channel was
        // cleared, including channels beyond the layout.
        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < 128; ++i)
                buffer.setSample (ch, i, 0.5f);

        juce::MidiBuffer midi;
        // A note-on at sample offset 10 is sent. The output is still expected to be silent, and
        // the event must not remain in midi.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < c.bufferChannels; ++ch)
            EXPECT_EQ (buffer.getMagnitude (ch, 0, 128), 0.0f) << "channel " << ch;
        // The instrument makes no MIDI, so none goes on: a wrapper that passes on what is left (LV2
        // sends it to its output port, which a host queues) would otherwise repeat every note.
        EXPECT_EQ (midi.getNumEvents(), 0);
    }
}

TEST (ProcessorLatency, HostIsToldThePitchStagesLatencyOnlyWhilePitchIsInUse)
{
    // Prepared with no pitch mix above 0 (the default) or with the effects off, nothing waits; with
    // a pitch mix above 0 every path waits for the pitch stage, and the host is told when it
    // prepares. Rates the pitch shifter does not take have no pitch stage and no latency.
    const auto pitchMix = ParameterIDs::effect (5, EffectKind::pitch, EffectParam::mix);
    // 7999 and 192001 lie just outside the 8000–192000 range the shifter takes, so both edges of
    // the range are checked.
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 7999.0, 192001.0 })
    {
        SCOPED_TRACE (rate);
        TarnikAudioProcessor processor;
        marvoli::PlaybackEngineTestAccess access (processor.getEngine());
        // Converts a plain value into the parameter's 0..1 range and sets it with host
        // notification.
        auto set = [&processor] (const juce::String& id, float value)
        {
            auto* p = processor.parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        };

        processor.prepareToPlay (rate, 256);
        const int pitchLatency = access.engine.getPitchLatencySamples();
        const bool shifts = rate >= 8000.0 && rate <= 192000.0;
        EXPECT_EQ (pitchLatency > 0, shifts);
        // At 48000 Hz, for example, the bound is 0.05 × 48000 = 2400 samples.
        if (rate >= 32000.0 && shifts)
            EXPECT_LT (pitchLatency, (int) (0.05 * rate)) << "less than the round 50 ms it used to be";
        // The default pitch mix is 0, so no latency is reported even at rates where the shifter
        // exists.
        EXPECT_EQ (processor.getLatencySamples(), 0);

        set (pitchMix, 0.5f);
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.getLatencySamples(), pitchLatency);
        EXPECT_EQ (access.engine.getLatencySamples(), pitchLatency);
        // With pitch in use, the main delay line waits exactly the pitch stage's latency.
        EXPECT_EQ (access.mainDelay().getDelay(), pitchLatency);

        // Switching the effects off removes the latency even though the pitch mix stays at 0.5.
        set (ParameterIDs::effectsOn, 0.0f);
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.getLatencySamples(), 0);
    }
}

TEST (ProcessorLatency, ALatencyTakenBetweenNotesReachesTheHostFromTheMessageThread)
{
    TarnikAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const int pitchLatency = processor.getEngine().getPitchLatencySamples();
    ASSERT_EQ (processor.getLatencySamples(), 0);

    // Counts latency changes and checks that each one arrives on the message thread.
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
            {
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                ++changes;
            }
        }
        int changes = 0;
    } listener;
    processor.addListener (&listener);

    auto* mix = processor.parameters.getParameter (ParameterIDs::effect (0, EffectKind::pitch, EffectParam::mix));
    // Runs one empty block so the engine can take up the mix change, then pumps messages until the
    // latency equals expected. It returns the value read, so the EXPECT shows what actually
    // arrived if the wait ends without a match.
    auto playAndWait = [&processor] (int expected)
    {
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer midi;
        processor.processBlock (out, midi);
        marvoli::test::pumpMessagesUntil ([&] { return processor.getLatencySamples() == expected; });
        return processor.getLatencySamples();
    };

    mix->setValueNotifyingHost (0.3f);
    EXPECT_EQ (playAndWait (pitchLatency), pitchLatency);
    mix->setValueNotifyingHost (0.0f);
    EXPECT_EQ (playAndWait (0), 0);
    // Exactly two changes are expected: from 0 up to the pitch latency, then back to 0. Any extra
    // notification would raise the count.
    EXPECT_EQ (listener.changes, 2);
    processor.removeListener (&listener);
}
