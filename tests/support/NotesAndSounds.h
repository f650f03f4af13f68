#pragma once

#include "MessageLoop.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace marvoli::test
{

/** Runs the message loop until `done` holds or a second has passed; false if it never held (for
    what a timer passes on). */
template <typename Condition>
bool pumpMessagesUntil (Condition&& done)
{
    for (int i = 0; i < 500 && ! done(); ++i)
    {
        juce::Thread::sleep (2);
        pumpMessages();
    }
    return done();
}

inline juce::MidiMessage noteOn (int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity);
}
inline juce::MidiMessage noteOff (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

/** A sound holding one value in every sample. */
inline juce::AudioBuffer<float> constantSound (int channels, int length, float value)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, length);
    return b;
}

/** A sound of one full-scale sample at its start in every channel, silent after it. */
inline juce::AudioBuffer<float> impulseSound (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int ch = 0; ch < channels; ++ch)
        b.setSample (ch, 0, 1.0f);
    return b;
}

/** A sound whose sample i is (i + 1) * step, so any read position shows in the output. */
inline juce::AudioBuffer<float> rampSound (int channels, int length, float step = 0.001f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, (float) (i + 1) * step);
    return b;
}

struct TimedMessage
{
    int position;
    juce::MidiMessage message;
};

} // namespace marvoli::test
