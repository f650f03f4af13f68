#pragma once

#include "PluginProcessor.h"

/** Reaches the processor's private members for tests that must look behind the host's view. */
struct ProcessorTestAccess
{
    explicit ProcessorTestAccess (TarnikAudioProcessor& p) : processor (p) {}

    auto& mainBus() { return processor.mainBus; }
    auto& variationBus() { return processor.variationBus; }
    auto& variationBuffer() { return processor.variationBuffer; }
    auto& mainDelayBuffer() { return processor.mainDelayBuffer; }
    int& mainDelayWritePos() { return processor.mainDelayWritePos; }
    int& latencySamples() { return processor.latencySamples; }
    bool* variationActive() { return processor.variationActive; }
    auto& slotPositions() { return processor.slotPositions; }
    auto& slotStartDelays() { return processor.slotStartDelays; }
    auto& slotBuffers() { return processor.slotBuffers; }
    auto& mainSampleBuffer() { return processor.mainSampleBuffer; }
    auto& mainSampleData() { return processor.mainSampleData; }
    auto& mainVoice() { return processor.mainVoice; }
    auto& triggerCount() { return processor.triggerCount; }
    int& heldNote() { return processor.heldNote; }
    SequencerModel& sequencer() { return processor.sequencer; }
    auto& effectRacks() { return processor.effectRacks; }
    bool& effectsWereOn() { return processor.effectsWereOn; }

    /** Gives the main sample another delay than the pitch stage's latency, with the delay line
        sized and silenced as prepareToPlay would (for tests about timing without the pitch stage). */
    void setMainDelay (int latency)
    {
        processor.latencySamples = latency;
        processor.mainDelayBuffer.setSize (processor.mainDelayBuffer.getNumChannels(), processor.mainBus.getNumSamples() + latency);
        processor.mainDelayBuffer.clear();
        processor.mainDelayWritePos = 0;
    }

    /** Installs sounds the way the loaders hand them over, without decoding files. */
    void installMainSample (juce::AudioBuffer<float> sound)
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.mainSampleBuffer = std::move (sound);
        processor.mainVoice.source = &processor.mainSampleBuffer;
    }

    void installSlot (int v, int k, juce::AudioBuffer<float> sound)
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.slotBuffers[v][k] = std::move (sound);
        processor.slotPositions[v][k] = -1;
    }

    TarnikAudioProcessor& processor;
};
