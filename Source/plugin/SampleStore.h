#pragma once

#include "audiofile/PreparedSample.h"
#include "audiofile/SampleLoader.h"
#include "audiofile/WaveformOverview.h"
#include "engine/PlaybackEngine.h"
#include "state/ProjectState.h"
#include "state/SlotSounds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace marvoli
{

/** The sounds the instrument holds: loading, replacing, clearing and pasting the main sample and the
    takes, for the window (message thread) and a restore (host threads). Each sound is decoded off
    the audio thread, handed to the engine and recorded in the state tree; a take recorded at
    another rate than the session's gets a copy at the session's rate first, so that nothing is
    heard at the wrong pitch.

    The newest action on a slot wins: a load, clear, paste or restore abandons a load still pending
    for the same slot. */
class SampleStore : public ProjectState::SoundOwner, public SlotSounds
{
public:
    SampleStore (juce::AudioProcessorValueTreeState& parameters, PlaybackEngine& engine, ProjectState& project);
    ~SampleStore() override;

    /** Converts every take to the rate about to play, with the engine prepared for it (the host's
        preparing thread, while no block runs). */
    void prepareToPlay (double sampleRate, int samplesPerBlock, int numChannels);

    /** Replaces the main sample with the file's audio. A path that is missing or a directory
        changes nothing; a file that no format reads only marks the main sample as loaded. */
    void loadMainSample (const juce::File& file);

    /** Replaces the main sample with audio decoded elsewhere (for instance by the sample loader).
        Afterwards `prepared` holds the previous main sample, to be freed by its owner. */
    void loadMainSample (PreparedSample&& prepared);

    /** Replaces slot k of variation v (both from 0) with the file's audio and records it in the
        state tree; a file that cannot be decoded changes nothing. */
    void loadVariationFile (int v, int k, const juce::File& file) override;

    /** As above with audio decoded elsewhere; afterwards `prepared` holds the slot's previous
        audio and Base64 text, to be freed by its owner. */
    void loadVariationFile (int v, int k, PreparedSample&& prepared);

    /** Empties slot k of variation v and removes its state properties. */
    void clearVariationFile (int v, int k) override;

    /** Gives slot k of variation v a copy of `audio` under the path `file` (a take pasted whose file
        has gone). */
    void loadVariationAudio (int v, int k, const juce::File& file, const StoredTake& audio) override;

    /** The audio slot k of variation v plays and saves, shared (empty where the slot stores none). */
    StoredTake getStoredTake (int v, int k) const override;

    /** Loads files chosen in the window in the background (message thread). */
    SampleLoader& getSampleLoader() noexcept { return *sampleLoader; }

    /** The columns the main sample's picture is drawn from, made when it was loaded or restored
        (off the message thread), or null when there is no main sample. Any thread. */
    std::shared_ptr<const std::vector<WaveformOverview::Column>> getMainSampleOverview() const;

    // What a restore asks of the sounds' owner.
    bool readTakeFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate) override;
    std::function<void()> prepareRestoredSounds (SavedProject& project) override;

private:
    /** Converts every take the engine cannot play at the session's rate (holding takeHandOver). */
    void makeSessionCopies();

    /** Gives a take about to join variation v its transposition where the variation's pitch rests. */
    void makeTransposition (int v, PreparedSample& prepared) const;

    void setMainSampleOverview (std::shared_ptr<const std::vector<WaveformOverview::Column>> overview);

    juce::AudioProcessorValueTreeState& parameters;
    PlaybackEngine& engine;
    ProjectState& project;
    // The rate of the last prepareToPlay (0 before), read by loads on other threads.
    std::atomic<double> sessionRate { 0.0 };
    // Taken by every hand-over of a take and by the conversions prepareToPlay starts, so that a
    // take is never converted while another replaces it. Never taken by the audio thread.
    juce::CriticalSection takeHandOver;
    std::unique_ptr<SampleLoader> sampleLoader;
    mutable std::mutex overviewLock;
    std::shared_ptr<const std::vector<WaveformOverview::Column>> mainSampleOverview;

    JUCE_DECLARE_NON_COPYABLE (SampleStore)
};

} // namespace marvoli
