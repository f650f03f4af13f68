#pragma once

#include "Parameters.h"
#include "WindowNewsChannel.h"
#include "audiofile/PreparedSample.h"
#include "audiofile/SampleLoader.h"
#include "engine/PlaybackEngine.h"
#include "state/PatternMirror.h"
#include "state/SequencerModel.h"
#include "state/StateFingerprint.h"
#include "state/StateFormat.h"
#include "state/StateSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** The Marvoli instrument as the host sees it: buses, parameters, the saved state, loading sounds
    and the window. What the notes play is the playback engine's work (engine/PlaybackEngine); the
    processor forwards every block to it and tells an open window what happened through the
    `PlaybackDisplay` interface. */
class TarnikAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public juce::ValueTree::Listener,
                             private juce::Timer
{
public:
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

    /** What getStateInformation would write now, told apart from any other state without encoding
        a sound: an app that keeps the state in a file asks this before it saves again (any thread,
        as the save). */
    marvoli::StateFingerprint getStateFingerprint();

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

    /** The step pattern in the state tree, as the window edits it (message thread); the engine
        plays the tree's copy that the pattern mirror keeps for it. */
    marvoli::SequencerModel& getSequencer() noexcept { return sequencer; }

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
    void refreshPatternView();

    /** The columns the main sample's picture is drawn from, made when it was loaded or restored
        (off the message thread), or null when there is no main sample. Any thread. */
    std::shared_ptr<const std::vector<marvoli::WaveformOverview::Column>> getMainSampleOverview() const;

    /** The engine that plays the notes: its sounds, counts and latency can be read here, and sounds
        handed to it directly (message thread). */
    marvoli::PlaybackEngine& getEngine() noexcept { return engine; }
    const marvoli::PlaybackEngine& getEngine() const noexcept { return engine; }

private:
    static juce::ValueTree& createSequencerStateIfMissing (juce::ValueTree& root);

    /** Tells the host the latency the engine's next block plays with, when it differs from what
        the host was last told (never on the audio thread: the host is notified from inside the
        call). */
    void reportLatency();

    /** Message thread: reports a latency the parameters asked for while nothing sounded, or that
        the engine took between notes while blocks ran. */
    void timerCallback() override;

    /** Converts every take the engine cannot play at the session's rate (host threads and the
        message thread, holding takeHandOver). */
    void makeSessionCopies();

    /** Puts what only the engine knows into a tree: each sound's rate under its key (removing the
        keys of sounds that are gone or whose rate is not yet known) and the count the notes
        reached, so that a save carries them. True when the tree changed. */
    bool bringTreeUpToDate (juce::ValueTree& tree, bool mainSampleStored) const;

    /** Puts every parameter's current value into its "PARAM" child of the state tree. */
    void writeParameterValuesToTree();

    /** Gives the parameters the values of a restored tree and completes its "PARAM" children as
        the parameter tree will when it takes the tree, so that the tree saves as it will be held. */
    void adoptParameterValues (juce::ValueTree& tree);

    /** What a save writes: the tree brought up to date with the engine, and each sound's text,
        made from its source while the block is written. */
    struct PendingSave
    {
        juce::ValueTree tree;
        std::vector<marvoli::StateFormat::RootAttribute> texts;
        std::vector<std::weak_ptr<const void>> textSources; // what each text is made from
    };

    /** Also tells the message thread's tree what the engine knows, when tellMessageThread. */
    PendingSave prepareSave (bool tellMessageThread);
    void writeSave (const PendingSave& save, juce::MemoryBlock& destData) const;

    /** The body of setStateInformation. */
    void restoreState (const void* data, size_t sizeInBytes);

    void setMainSampleOverview (std::shared_ptr<const std::vector<marvoli::WaveformOverview::Column>> overview);

    /** Makes a restored tree the state tree and tells an open window (message thread). */
    void adoptRestoredTree (std::uint64_t staged, const juce::ValueTree& tree);

    /** The value a save writes for a property: a parameter's current value in place of the one
        its "PARAM" child of root holds, which the parameter tree brings up to date only on its
        timer. */
    std::optional<juce::var> currentParameterValue (const juce::ValueTree& root, const juce::ValueTree& element,
                                                    const juce::Identifier& property, const juce::var& value) const;

    // Taken around every report of the latency, which prepareToPlay (a host thread) and the timer
    // (the message thread) both make.
    juce::CriticalSection latencyReport;
    // The rate of the last prepareToPlay (0 before), read by loads on other threads.
    std::atomic<double> sessionRate { 0.0 };
    // Taken by every hand-over of a take and by the conversions prepareToPlay starts, so that a
    // take is never converted while another replaces it. Never taken by the audio thread.
    juce::CriticalSection takeHandOver;
    // Taken by a restore (a host thread) from giving the parameters their restored values until its
    // tree is staged, and by the message thread while it takes a staged tree as its own, which sets
    // the parameters too. Never taken by the audio thread.
    std::mutex parameterAdoption;
    marvoli::SequencerModel sequencer;
    std::shared_ptr<marvoli::WindowNewsChannel> windowNews;
    std::uint32_t deliveredTriggerSerial = 0; // message thread
    marvoli::PlaybackEngine engine;
    marvoli::PatternMirror patternMirror; // the tree's pattern, copied for the audio thread
    std::unique_ptr<marvoli::SampleLoader> sampleLoader;
    // What a save writes, readable from any thread: the tree as of its last change and whether (and
    // how) the main sample is stored.
    marvoli::StateSnapshot snapshot;
    mutable std::mutex overviewLock;
    std::shared_ptr<const std::vector<marvoli::WaveformOverview::Column>> mainSampleOverview;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TarnikAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessor)
};
