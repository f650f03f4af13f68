#pragma once

#include "PatternMirror.h"
#include "SavedProject.h"
#include "StateFingerprint.h"
#include "StateFormat.h"
#include "StateSnapshot.h"
#include "WindowNewsChannel.h"
#include "engine/PlaybackEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace marvoli
{

/** The project as the host saves and restores it: the parameter tree's state with every sound's
    audio, written from and restored into the parameters, the engine and the pattern it plays.

    Threads: a save and a restore come from host threads and never wait for the message thread. A
    save writes a snapshot of the tree (kept by `StateSnapshot`) brought up to date with what only the
    engine knows, with each sound's text made from the audio that plays. A restore decodes
    everything first, gives the parameters their values, hands the sounds over and stages its tree,
    which the message thread then takes as its own (an open window follows it there). */
class ProjectState
{
public:
    /** What a restore asks of whoever owns the sounds. */
    class SoundOwner
    {
    public:
        virtual ~SoundOwner() = default;

        /** Reads a take again from its file, on the restoring thread: false when it cannot. */
        virtual bool readTakeFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate) = 0;

        /** Gets the decoded project's sounds ready to play before anything is replaced (rate
            copies, the main sample's picture), holding no lock, and returns what hands them over:
            it is called while the restore holds its lock, with nothing else left to decode. */
        virtual std::function<void()> prepareRestoredSounds (SavedProject& project) = 0;
    };

    /** `parameters` is the processor's parameter tree (its state is the project's tree); the pattern
        the engine plays follows that tree from now on. `onRestoredTreeTaken` runs on the message
        thread after it took a restored tree. */
    ProjectState (juce::AudioProcessorValueTreeState& parameters, PlaybackEngine& engine,
                  std::shared_ptr<WindowNewsChannel> windowNews, std::function<void()> onRestoredTreeTaken);

    /** Writes the project (any thread but the audio thread). */
    void save (juce::MemoryBlock& destData);

    /** What `save` would write now, told apart from any other save without encoding a sound. */
    StateFingerprint fingerprint();

    /** Replaces the project with a saved one; a state that does not decode changes nothing (any
        thread but the audio thread). True when the project was replaced. */
    bool restore (const void* data, size_t sizeInBytes, SoundOwner& sounds);

    /** Whether a save writes the main sample's text, and any stored form it writes as it came. */
    void setMainSampleStorage (bool stored) { snapshot.setExtras ({ stored, nullptr }); }

    /** Reads the pattern from the tree again into the engine's copy of it (message thread). */
    void refreshPatternView() { patternMirror.refresh(); }

private:
    /** What a save writes: the tree brought up to date with the engine, and each sound's text,
        made from its source while the block is written. */
    struct PendingSave
    {
        juce::ValueTree tree;
        std::vector<StateFormat::RootAttribute> texts;
        std::vector<std::weak_ptr<const void>> textSources; // what each text is made from
    };

    /** Also tells the message thread's tree what the engine knows, when tellMessageThread. */
    PendingSave prepareSave (bool tellMessageThread);
    void writeSave (const PendingSave& save, juce::MemoryBlock& destData) const;

    /** Puts what only the engine knows into a tree: each sound's rate under its key (removing the
        keys of sounds that are gone or whose rate is not yet known) and the count the notes
        reached, so that a save carries them. True when the tree changed. */
    bool bringTreeUpToDate (juce::ValueTree& tree, bool mainSampleStored) const;

    /** The value a save writes for a property: a parameter's current value in place of the one
        its "PARAM" child of root holds, which the parameter tree brings up to date only on its
        timer. */
    std::optional<juce::var> currentParameterValue (const juce::ValueTree& root, const juce::ValueTree& element,
                                                    const juce::Identifier& property, const juce::var& value) const;

    /** Gives the parameters the values of a restored tree and completes its "PARAM" children as
        the parameter tree will when it takes the tree, so that the tree saves as it will be held. */
    void adoptParameterValues (juce::ValueTree& tree);

    /** Puts every parameter's current value into its "PARAM" child of the state tree. */
    void writeParameterValuesToTree();

    /** Makes a restored tree the state tree and tells an open window (message thread). */
    void takeRestoredTree (std::uint64_t staged, const juce::ValueTree& tree);

    std::vector<juce::RangedAudioParameter*> rangedParameters() const;

    juce::AudioProcessorValueTreeState& parameters;
    PlaybackEngine& engine;
    std::shared_ptr<WindowNewsChannel> windowNews;
    std::function<void()> onRestoredTreeTaken;
    // Taken by a restore (a host thread) from giving the parameters their restored values until its
    // tree is staged, and by the message thread while it takes a staged tree as its own, which sets
    // the parameters too. Never taken by the audio thread.
    std::mutex parameterAdoption;
    PatternMirror patternMirror; // the tree's pattern, copied for the audio thread
    // What a save writes, readable from any thread: the tree as of its last change and whether (and
    // how) the main sample is stored.
    StateSnapshot snapshot;

    JUCE_DECLARE_NON_COPYABLE (ProjectState)
};

} // namespace marvoli
