#pragma once

#include "MessageThreadPoll.h"
#include "SampleStore.h"
#include "TranspositionMaker.h"
#include "engine/PlaybackEngine.h"
#include "state/Parameters.h"
#include "state/ProjectState.h"
#include "state/SequencerModel.h"
#include "state/SlotsModel.h"
#include "state/StateFingerprint.h"
#include "state/WindowNewsChannel.h"
#include "state/WindowSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The Marvoli instrument as the host sees it: buses, parameters bound to the engine, the state
    calls and the window. What the notes play is the playback engine's work (engine/), the sounds
    are the sample store's, and the saved project is the project state's (state/); the processor
    forwards the host's calls to them and tells an open window what happened through the
    `PlaybackDisplay` interface. */
class TarnikAudioProcessor : public juce::AudioProcessor
{
public:
    TarnikAudioProcessor();
    ~TarnikAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    // createEditor is defined with the window (editor/), so that nothing here depends on it.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // One program (its name: getProgramName).
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** What getStateInformation would write now, told apart from any other state without encoding
        a sound: an app that keeps the state in a file asks this before it saves again (any thread,
        as the save). */
    marvoli::StateFingerprint getStateFingerprint();

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;

    /** The main sample and the takes: loading, clearing and pasting them (message thread). */
    marvoli::SampleStore& getSampleStore() noexcept { return sampleStore; }

    /** The step pattern in the state tree, as the window edits it (message thread); the engine
        plays the tree's copy that the project state keeps for it. */
    marvoli::SequencerModel& getSequencer() noexcept { return sequencer; }

    /** The slots' takes, volumes and files and the main sample's file, as the window edits them;
        and what the window keeps of itself in the project (message thread). */
    marvoli::SlotsModel& getSlots() noexcept { return slots; }
    marvoli::WindowSettings& getWindowSettings() noexcept { return windowSettings; }

    /** Stops every variation at once, releases the main sample at the end of the next block, zeroes
        the playback count and returns the sequencer to its start (message thread). */
    void rewindPlayback();

    /** Shows an open window what the last note played, once per note, and brings the state tree's
        trigger count up to date. The window calls it from its timer (message thread); the audio
        thread only publishes. */
    void deliverPlaybackNews();

    /** Reads the sequencer pattern from the state tree again into the audio thread's copy of it.
        The copy follows the tree by itself; a restore that builds its tree in an unusual way calls
        this after installing it. */
    void refreshPatternView() { project.refreshPatternView(); }

    /** The engine that plays the notes: its sounds, counts and latency can be read here, and sounds
        handed to it directly (message thread). */
    marvoli::PlaybackEngine& getEngine() noexcept { return engine; }
    const marvoli::PlaybackEngine& getEngine() const noexcept { return engine; }

private:
    /** The main output, and the variation outputs where the wrapper lets its host choose. */
    static BusesProperties busesFor (WrapperType wrapper);

    /** Tells the host the latency the engine's next block plays with, when it differs from what
        the host was last told (never on the audio thread: the host is notified from inside the
        call). */
    void reportLatency();

    // Taken around every report of the latency, which prepareToPlay (a host thread) and the timer
    // (the message thread) both make.
    juce::CriticalSection latencyReport;
    marvoli::SequencerModel sequencer;
    std::shared_ptr<marvoli::WindowNewsChannel> windowNews;
    std::uint32_t deliveredTriggerSerial = 0; // message thread
    marvoli::PlaybackEngine engine;
    marvoli::ProjectState project;
    marvoli::SampleStore sampleStore;
    marvoli::SlotsModel slots;
    marvoli::WindowSettings windowSettings;
    // Last, so that it stops before anything it reads goes.
    marvoli::TranspositionMaker transpositions { engine };
    // Message thread: reports a latency the parameters asked for while nothing sounded, or that the
    // engine took between notes while blocks ran (through the news channel, closed first thing in
    // the destructor).
    std::unique_ptr<marvoli::MessageThreadPoll> latencyPoll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessor)
};
