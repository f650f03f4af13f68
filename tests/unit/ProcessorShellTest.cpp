#include "PluginProcessor.h"
#include "support/PlaybackEngineTestAccess.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorShell, AcceptsMonoAndStereoOutputOnly)
{
    TarnikAudioProcessor p;
    const std::pair<juce::AudioChannelSet, bool> cases[] {
        { juce::AudioChannelSet::mono(), true },           { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false }, { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& [set, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), accepted) << set.getDescription();
    }

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout surround;
    surround.outputBuses.add (juce::AudioChannelSet::create5point1());
    EXPECT_FALSE (p.setBusesLayout (surround));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1); // the previous layout stays
}

TEST (ProcessorShell, PrepareSizesBuffersAndRepeatedPrepareReallocatesNothing)
{
    TarnikAudioProcessor p;
    marvoli::PlaybackEngineTestAccess a (p.getEngine());
    p.prepareToPlay (48000.0, 256);

    for (auto* b : { &a.mainBus(), &a.variationBus(), &a.variationBuffer() })
    {
        EXPECT_EQ (b->getNumChannels(), 2);
        EXPECT_EQ (b->getNumSamples(), 256);
    }
    EXPECT_EQ (a.mainDelayBuffer().getNumChannels(), 2);
    EXPECT_EQ (a.mainDelayBuffer().getNumSamples(), 256 + a.engine.getLatencySamples());

    const float* before[] { a.mainBus().getReadPointer (0), a.variationBus().getReadPointer (0),
                            a.variationBuffer().getReadPointer (0), a.mainDelayBuffer().getReadPointer (0) };

    a.mainDelayBuffer().setSample (1, 3, 0.75f);
    a.mainDelayWritePos() = 17;
    for (int v = 0; v < 8; ++v)
        a.variationActive()[v] = true;

    p.prepareToPlay (48000.0, 256);

    const float* after[] { a.mainBus().getReadPointer (0), a.variationBus().getReadPointer (0),
                           a.variationBuffer().getReadPointer (0), a.mainDelayBuffer().getReadPointer (0) };
    for (size_t i = 0; i < std::size (before); ++i)
        EXPECT_EQ (before[i], after[i]) << "buffer " << i << " was reallocated";

    EXPECT_EQ (a.mainDelayBuffer().getMagnitude (0, a.mainDelayBuffer().getNumSamples()), 0.0f);
    EXPECT_EQ (a.mainDelayWritePos(), 0);
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE (a.engine.isVariationActive (v));
}

TEST (ProcessorShell, PrepareFollowsTheBusLayoutAndBlockSize)
{
    TarnikAudioProcessor p;
    marvoli::PlaybackEngineTestAccess a (p.getEngine());

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (a.mainBus().getNumChannels(), 1);
    EXPECT_EQ (a.mainBus().getNumSamples(), 512);
    EXPECT_EQ (a.mainDelayBuffer().getNumSamples(), 512 + a.engine.getLatencySamples());
}

TEST (ProcessorShell, OutputIsSilentWhateverTheBufferHeld)
{
    TarnikAudioProcessor p;
    p.prepareToPlay (44100.0, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            buffer.setSample (ch, i, 0.5f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    p.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);
    // The instrument makes no MIDI, so none goes on: a wrapper that passes on what is left (LV2
    // sends it to its output port, which a host queues) would otherwise repeat every note.
    EXPECT_EQ (midi.getNumEvents(), 0);
}

TEST (ProcessorLatency, MainSampleDelayFollowsRackZerosPitchLatency)
{
    struct Row
    {
        double rate;
        int latency;
    };
    for (const auto& row :
         { Row { 48000.0, 2400 }, Row { 44100.0, 2205 }, Row { 8000.0, 400 }, Row { 7999.0, 0 }, Row { 192001.0, 0 } })
    {
        TarnikAudioProcessor processor;
        processor.prepareToPlay (row.rate, 256);
        marvoli::PlaybackEngineTestAccess access (processor.getEngine());
        EXPECT_EQ (access.engine.getLatencySamples(), row.latency) << row.rate;
        EXPECT_EQ (access.mainDelayBuffer().getNumSamples(), 256 + row.latency);
        EXPECT_EQ (processor.getLatencySamples(), row.latency) << "the host is told";
    }
}
