#pragma once

#include "WaveformOverview.h"
#include "engine/PlaybackEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace marvoli
{
/** A sound decoded from a file with what its target needs besides, made in one go on any thread
    so that installing it costs the message thread next to nothing.

    The audio is the only copy of the sound the plug-in keeps: it plays, and a save writes its text
    from it. The main sample also gets its picture's columns. Both keep the audio at the rate it was
    recorded at; a take also gets a copy at the session's rate where that differs, since takes play
    as copies. */
struct PreparedSample
{
    juce::File file;
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0; // the rate the audio was recorded at; 0 when unknown (the session's)
    PlaybackEngine::SessionCopy sessionCopy; // slots only, where the rates differ
    PlaybackEngine::TransposedTake transposed; // slots only, where their variation's pitch rests
    std::vector<WaveformOverview::Column> overview; // main sample only: its picture's columns

    /** The file decoded for the main sample, or nothing when it cannot be read (then `refusal`,
        when given, says why). */
    static std::optional<PreparedSample> forMainSample (const juce::File& file, juce::String* refusal = nullptr);

    /** The file decoded for a slot, or nothing when it cannot be read (then `refusal`, when given,
        says why). */
    static std::optional<PreparedSample> forSlot (const juce::File& file, juce::String* refusal = nullptr);

    /** Already decoded audio, for a slot. */
    static PreparedSample slotFromAudio (const juce::File& file, juce::AudioBuffer<float>&& audio,
                                         double sampleRate = 0.0);

    /** Already decoded audio, with the main sample's picture. */
    static PreparedSample mainSampleFromAudio (const juce::File& file, juce::AudioBuffer<float>&& audio,
                                               double sampleRate = 0.0);

    /** Makes `sessionCopy` the take converted to `sessionRate`, or empties it where the take is
        already at that rate (or either rate is unknown). Takes time; never on the audio thread. */
    void makeSessionCopy (double sessionRate);

    /** Makes `transposed` what the take plays at the session's rate (after makeSessionCopy)
        transposed by `semitones`, as the pitch stage of a variation resting there plays it. */
    void makeTransposition (double sessionRate, float semitones);
};
} // namespace marvoli
