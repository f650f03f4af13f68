#include "MidiTimeline.h"

#include "RenderError.h"

#include <algorithm>
#include <cmath>

namespace marvoli::render
{
MidiTimeline MidiTimeline::read (const juce::File& file, double sampleRate)
{
    const auto name = file.getFullPathName().toStdString();
    if (! file.existsAsFile())
        throw RenderError (ExitCode::unreadableInput, "MIDI file not found: " + name);

    juce::FileInputStream stream (file);
    juce::MidiFile midiFile;
    if (! stream.openedOk() || ! midiFile.readFrom (stream, true))
        throw RenderError (ExitCode::unreadableInput, "not a readable standard MIDI file: " + name);

    midiFile.convertTimestampTicksToSeconds();

    // A file whose tempo map puts events hours away is refused rather than rendered for hours.
    constexpr double longestSeconds = 3600.0;

    MidiTimeline timeline;
    double lastSeconds = 0.0;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto& track = *midiFile.getTrack (t);
        for (const auto* holder : track)
        {
            const auto& message = holder->message;
            const double seconds = message.getTimeStamp();
            if (! std::isfinite (seconds) || seconds < 0.0 || seconds > longestSeconds)
                throw RenderError (ExitCode::unreadableInput, "MIDI file has events beyond one hour: " + name);

            lastSeconds = std::max (lastSeconds, seconds);
            if (message.isMetaEvent() || message.isSysEx())
                continue;

            const auto position = (juce::int64) std::llround (seconds * sampleRate);
            timeline.events.push_back ({ position, message });
            timeline.noteOns += message.isNoteOn() ? 1 : 0;
        }
    }

    // Stable: events at the same moment keep their order within a track, tracks in file order.
    std::stable_sort (timeline.events.begin(), timeline.events.end(),
                      [] (const Event& a, const Event& b) { return a.position < b.position; });
    timeline.end = (juce::int64) std::llround (lastSeconds * sampleRate) + 1;
    return timeline;
}

void MidiTimeline::fillBlock (juce::int64 start, int numSamples, juce::MidiBuffer& midi)
{
    while (next < events.size() && events[next].position < start + numSamples)
    {
        const auto& event = events[next++];
        if (event.position >= start)
            midi.addEvent (event.message, (int) (event.position - start));
    }
}
} // namespace marvoli::render
