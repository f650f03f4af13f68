#pragma once

#include "PluginProcessor.h"
#include "state/StateIds.h"
#include "support/PlaybackEngineTestAccess.h"

#include <initializer_list>

namespace juce
{
// The message loop's single step, from juce_events; tests run the loop by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace marvoli::test
{

/** Runs every message posted so far (the test's main thread is the message thread). */
inline void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

inline juce::MidiMessage noteOn (int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity);
}
inline juce::MidiMessage noteOff (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

/** A sound holding one value in every sample. */
inline juce::AudioBuffer<float> constantSound (int channels, int length, float value)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, length);
    return b;
}

/** A sound whose sample i is (i + 1) * step, so any read position shows in the output. */
inline juce::AudioBuffer<float> rampSound (int channels, int length, float step = 0.001f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, (float) (i + 1) * step);
    return b;
}

struct TimedMessage
{
    int position;
    juce::MidiMessage message;
};

/** A prepared processor driven block by block with real MIDI, as a host drives it. */
struct EngineHarness
{
    /** Timing tests see the main sample undelayed unless they ask for the pitch stage's latency. */
    static constexpr int pitchLatency = -1;

    explicit EngineHarness (int blockSize = 256, int channels = 2, double sampleRate = 48000.0, int mainDelay = 0)
    {
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor.setBusesLayout (mono);
        }
        processor.prepareToPlay (sampleRate, blockSize);
        if (mainDelay != pitchLatency)
            access.setMainDelay (mainDelay);
    }

    ~EngineHarness() { pumpMessages(); }

    /** Sets a parameter by its real-world value, as an automation move would. */
    void set (const juce::String& id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::AudioBuffer<float> run (int numSamples, std::initializer_list<TimedMessage> events = {})
    {
        juce::AudioBuffer<float> out (processor.getTotalNumOutputChannels(), numSamples);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e.message, e.position);
        processor.processBlock (out, midi);
        return out;
    }

    juce::ValueTree pattern() { return processor.parameters.state.getChildWithName (StateIds::sequencerState); }
    void setPad (int step, int value) { pattern().getChild (step).setProperty (StateIds::value, value, nullptr); }
    void setRows (std::initializer_list<bool> rows)
    {
        int r = 0;
        for (bool on : rows)
            processor.getSequencer().setRowEnabled (r++, on);
    }

    int playbackIndex() { return (int) processor.parameters.state.getProperty (StateIds::variationPlaybackIndex, -1); }

    TarnikAudioProcessor processor;
    marvoli::PlaybackEngineTestAccess access { processor.getEngine() };
};

} // namespace marvoli::test
