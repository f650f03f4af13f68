#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace marvoli::render
{
/** Adds a MIDI message at the end of a buffer in constant time. The framework's own addEvent
    looks for its place from the buffer's start, so a block of n events costs n² steps: with
    thousands of notes at one moment that was most of a render's time.

    samplePosition must not come before any event already in the buffer. When the framework's
    buffer layout is not the one this writes (it checks once), it falls back to addEvent. */
void appendMidiInOrder (juce::MidiBuffer& buffer, int samplePosition, const juce::uint8* bytes, int numBytes);
} // namespace marvoli::render
