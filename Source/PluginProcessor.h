#pragma once

#include "Parameters.h"
#include "dsp/EffectRack.h"
#include "engine/EngineParameters.h"
#include "engine/MainSampleVoice.h"
#include "engine/NoteEventCarry.h"
#include "engine/PatternView.h"
#include "engine/PlaybackMessage.h"
#include "engine/PreparedSample.h"
#include "engine/SampleLoader.h"
#include "engine/SequencerModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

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

    /** Replaces the main sample with the file's audio. A path that is missing or a directory
        changes nothing; a file that no format reads only marks the main sample as loaded. */
    void loadMainSample (const juce::File& file);

    /** Replaces the main sample with audio decoded elsewhere (for instance by the sample loader).
        Afterwards `prepared` holds the previous main sample, to be freed by its owner. */
    void loadMainSample (marvoli::PreparedSample&& prepared);

    /** Replaces slot k of variation v (both from 0) with the file's audio and records it in the
        state tree; a file that cannot be decoded changes nothing. */
    void loadVariationFile (int v, int k, const juce::File& file);

    /** As above with audio decoded elsewhere; afterwards `prepared` holds the slot's previous
        audio and Base64 text, to be freed by its owner. */
    void loadVariationFile (int v, int k, marvoli::PreparedSample&& prepared);

    /** Loads files chosen in the window in the background (message thread). */
    marvoli::SampleLoader& getSampleLoader() noexcept { return *sampleLoader; }

    /** Empties slot k of variation v and removes its four state properties. */
    void clearVariationFile (int v, int k);

    /** The sequencer model the playback engine steps through (plain data; the window shows the
        pattern with its own panel). Its row switches belong to the message thread; the engine
        reads the rows from the tree's mirror. */
    SequencerModel& getSequencer() noexcept { return sequencer; }

    /** Stops every variation at once, releases the main sample at the end of the next block, zeroes
        the playback count and returns the sequencer to its start (message thread). */
    void rewindPlayback();

    /** Reads the sequencer pattern from the state tree again into the audio thread's copy of it.
        The copy follows the tree by itself; a restore that builds its tree in an unusual way calls
        this after installing it. */
    void refreshPatternView();

    /** The main sample as stored in the state: interleaved little-endian 32-bit float frames. */
    const juce::MemoryBlock& getMainSampleData() const noexcept { return mainSampleData; }

private:
    friend struct ProcessorTestAccess;

    void processActiveBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                             int firstEventSample = 0, bool takeLaterEvents = true);
    void triggerNote (int noteNumber, int samplePosition);
    int nextStep() const noexcept;
    void renderMainVoice (int numSamples);
    void renderVariation (int v, int numChannels, int numSamples, bool effectsOn);
    bool slotOutlastsBlock (int v, int k, int numSamples) const noexcept;
    void applyMainDelay (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void handlePlaybackMessage (int step, int variation);
    static juce::ValueTree createSequencerStateIfMissing (juce::ValueTree root);

    /** Hands decoded audio to slot (v, k) between two blocks and stops the slot; the previous
        audio is released after the hand-over, outside the callback lock. */
    void installSlotAudio (int v, int k, juce::AudioBuffer<float>&& audio);

    /** Puts every parameter's current value into its "PARAM" child of the state tree. */
    void writeParameterValuesToTree();

    /** The body of setStateInformation. */
    void restoreState (const void* data, size_t sizeInBytes);

    /** Tells an open editor that a state was restored, on the message thread. */
    void notifyEditorOfRestore();

    /** The value a save writes for a property: a parameter's current value in place of the one
        its "PARAM" child holds, which the parameter tree brings up to date only on its timer. */
    std::optional<juce::var> currentParameterValue (const juce::ValueTree& element, const juce::Identifier& property,
                                                    const juce::var& value) const;

    /** Acts on a note event at a sample position of the block (audio thread). */
    void handleNoteEvent (const juce::uint8* data, int position);

    juce::AudioBuffer<float> mainSampleBuffer;
    MainSampleVoice mainVoice;
    juce::MemoryBlock mainSampleData;
    int heldNote = -1;
    std::atomic<int> triggerCount { 0 }; // counted on the audio thread, published by the message thread
    SequencerModel sequencer;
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
    int mainDelaySilentSamples = 0; // how many of the delay line's latest samples are known silent

    marvoli::EngineParameters engineParameters;
    marvoli::CachedDecibelGain inputGainCache, outputGainCache;
    marvoli::CachedDecibelGain slotGainCache[marvoli::numVariations][marvoli::numSlots];
    marvoli::PatternView patternView;
    marvoli::NoteEventCarry noteCarry; // note events held over to the next block (audio thread)
    std::shared_ptr<marvoli::PlaybackMessageChannel> playbackChannel;
    std::unique_ptr<marvoli::SampleLoader> sampleLoader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TarnikAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessor)
};
