#pragma once

#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/NotesAndSounds.h"
#include "support/PlaybackEngineTestAccess.h"

#include <initializer_list>

namespace marvoli::test
{

/** A prepared processor driven block by block with real MIDI, as a host drives it: for tests of
    what the plug-in as a whole does (state, loading, the window). */
struct ProcessorHarness
{
    explicit ProcessorHarness (int blockSize = 256, int channels = 2, double sampleRate = 48000.0)
    {
        if (channels == 1)
        {
            auto mono = processor.getBusesLayout();
            mono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            processor.setBusesLayout (mono);
        }
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~ProcessorHarness() { pumpMessages(); }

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
