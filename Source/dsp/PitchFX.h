#pragma once

#include "PitchShifterBuilder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

/** The rack's pitch stage: transposes the work buffer by `semitones` and leaves
    (1 - mix) x dry + mix x shifted in it.

    A new transposition needs a new shifter. prepare() builds it on the calling thread; on the audio
    thread rebuildPitchShifter() and reset() only ask the shared builder thread for one, and the
    shifter is swapped in at the start of a later block. Until it arrives the wet part is silent,
    as the start-up of a freshly built shifter would be, so the transposition still begins from
    silence; the newest request always wins. */
class PitchFX
{
public:
    PitchFX();
    ~PitchFX();

    /** Builds the shifter for the current semitones and sizes the work buffers. Not for the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Asks for a shifter for the current semitones; the wet part is silent until it arrives.
        Audio thread: no allocation, no lock. */
    void rebuildPitchShifter();

    /** Drops the stage's state: the current shifter is no longer used and a fresh one is asked for. */
    void reset();

    /** Transforms the work buffer in place. */
    void process (juce::AudioBuffer<float>& buffer);

    /** True while the stage transforms the signal: a shifter is in use or one is on its way. */
    bool isActive() const noexcept { return shifter != nullptr || waitingForShifter; }
    bool isWaitingForShifter() const noexcept { return waitingForShifter; }
    const FastRubberBandPitchShifter* getShifter() const noexcept { return shifter.get(); }

    /** The shifter's nominal latency in samples, 0 without a shifter. */
    int getLatency() const noexcept { return shifter != nullptr ? (int) shifter->getLatency() : 0; }

    /** 2^(semitones / 12), or 1.0 when that is not a usable ratio. */
    static float ratioFor (float semitones) noexcept;

    float semitones = 0.0f;
    float mix = 0.0f;
    float sampleRate = 44100.0f;
    std::atomic<bool> needsRebuild { false };

private:
    void collectDelivery() noexcept;
    bool sampleRateAccepted() const noexcept;

    std::unique_ptr<FastRubberBandPitchShifter> shifter;
    juce::AudioBuffer<float> inputBuffer;
    juce::AudioBuffer<float> outputBuffer;

    std::shared_ptr<PitchShifterBuilder> builder;
    std::unique_ptr<ShifterMailbox> mailbox;
    uint32_t currentSerial = 0;
    bool waitingForShifter = false;

    JUCE_DECLARE_NON_COPYABLE (PitchFX)
};
