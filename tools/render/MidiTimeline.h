#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace marvoli::render
{
struct StandardMidiFile;

/** The channel events of a standard MIDI file, all tracks merged (format 2: played one after
    another), placed on sample positions. */
class MidiTimeline
{
public:
    /** A file whose tempo map puts events further away is refused rather than rendered for hours. */
    static constexpr double longestSeconds = 3600.0;

    /** Reads the file strictly; throws RenderError (unreadableInput) when it is missing, not a
        regular file, breaks the standard anywhere (the message says what and where) or lasts
        longer than longestSeconds. */
    static MidiTimeline read (const juce::File& file, double sampleRate);

    /** Places a parsed file's events; throws RenderError (unreadableInput) when it lasts too long. */
    static MidiTimeline place (const StandardMidiFile& file, double sampleRate);

    /** Adds the events at positions start … start + numSamples - 1 to midi, at their offsets
        within the block, in time linear in their number. Blocks are asked for in order. */
    void fillBlock (juce::int64 start, int numSamples, juce::MidiBuffer& midi);

    /** The position just after the file's last event (its end-of-track marks included). */
    juce::int64 endPosition() const noexcept { return end; }

    int numNoteOns() const noexcept { return noteOns; }
    size_t numEvents() const noexcept { return events.size(); }

private:
    struct Event
    {
        juce::int64 position;
        juce::uint8 bytes[3];
        juce::uint8 size;
    };

    std::vector<Event> events;
    size_t next = 0;
    juce::int64 end = 0;
    int noteOns = 0;
};
} // namespace marvoli::render
