#pragma once

#include "Parameters.h"
#include "dsp/EffectRack.h"
#include "engine/MainSampleVoice.h"
#include "sequencer/Sequencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** The Marvoli instrument: plays one main sample chromatically and, on every note, the variation
    that the step sequencer picks, through that variation's effect rack. */
class TarnikAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public juce::ValueTree::Listener
{
public:
    using EffectRack = ::EffectRack;

    TarnikAudioProcessor();
    ~TarnikAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;

    /** The processor's own sequencer model, never shown; the playback engine steps through it. */
    Sequencer& getSequencer() noexcept { return *sequencer; }

    /** The main sample as stored in the state: interleaved little-endian 32-bit float frames. */
    const juce::MemoryBlock& getMainSampleData() const noexcept { return mainSampleData; }

private:
    friend struct ProcessorTestAccess;

    void processActiveBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void createSequencerStateIfMissing();

    juce::AudioBuffer<float> mainSampleBuffer;
    MainSampleVoice mainVoice;
    juce::MemoryBlock mainSampleData;
    int heldNote = -1;
    int triggerCount = 0;
    std::unique_ptr<Sequencer> sequencer;
    std::array<EffectRack, marvoli::numVariations> effectRacks;
    juce::AudioBuffer<float> variationBuffer;
    int slotPositions[marvoli::numVariations][marvoli::numSlots];
    int slotStartDelays[marvoli::numVariations][marvoli::numSlots] {};
    juce::AudioBuffer<float> slotBuffers[marvoli::numVariations][marvoli::numSlots];
    bool variationActive[marvoli::numVariations] {};
    juce::AudioBuffer<float> mainDelayBuffer;
    int mainDelayWritePos = 0;
    int latencySamples = 0;
    bool effectsWereOn = true;
    juce::AudioBuffer<float> mainBus;
    juce::AudioBuffer<float> variationBus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessor)
};
