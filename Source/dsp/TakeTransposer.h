#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace marvoli::dsp
{

/** Transposes a whole take ahead of time, the way the pitch stage would while its pitch rests: the
    stretcher studies the entire take first and then shifts it with its finer engine, padded and
    compensated so that the result lines up sample for sample with the take (same length, same
    onsets, no latency of its own).

    Slow work for a background thread: about a tenth of the take's duration per channel here. */
class TakeTransposer
{
public:
    /** The take shifted by `semitones` (the pitch stage's range), at the take's own rate `sampleRate`.
        A transposition of 0 is an exact copy. Returns an empty buffer when the take is empty, the
        rate is outside what the stretcher takes, the library fails, or `cancel` (when given) turns
        true while it works. Never throws. */
    static juce::AudioBuffer<float> transpose (const juce::AudioBuffer<float>& take, double sampleRate, float semitones,
                                               const std::atomic<bool>* cancel = nullptr);

    /** The pitch scale a transposition of `semitones` asks of the stretcher (the pitch stage's). */
    static double scaleFor (float semitones) noexcept;
};

} // namespace marvoli::dsp
