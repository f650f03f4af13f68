// The render tool's MIDI reader: every malformed file refused with the place of the fault, and
// what the standard allows placed on the samples the standard puts it.
#include "MidiBufferAppend.h"
#include "MidiBytes.h"
#include "MidiTimeline.h"
#include "RenderError.h"
#include "StandardMidiFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace marvoli::render;
using namespace MidiBytes;

namespace
{
constexpr double rate = 48000.0; // at 480 ticks per quarter and 120 bpm a tick is 50 samples

// Hands the whole byte vector to the reader; every fault case below expects this call to throw a
// MidiFileError.
StandardMidiFile parse (const Bytes& bytes)
{
    return StandardMidiFile::parse (bytes.data(), bytes.size());
}

// A format 0 file with one track holding a note-on at delta 0, then the end-of-track event: 14
// header bytes, 8 chunk-header bytes and 8 event bytes, so it is 30 bytes long, which is why the
// cases below that append after it fault at byte 30.
Bytes oneNote()
{
    return file (0, { track ({ 0x00, 0x90, 0x3c, 0x64 }) });
}

// Dropping the end-of-track event's last byte leaves the MTrk chunk declaring 8 bytes with only 7
// left, so the fault is placed at the chunk's start, byte 14.
Bytes withoutLastByte (Bytes b)
{
    b.pop_back();
    return b;
}

// With a count of 10 on oneNote the file stops four bytes short of the end of its 14-byte header
// chunk.
Bytes firstBytes (Bytes b, size_t count)
{
    b.resize (count);
    return b;
}

// Track 0 stands for any fault outside a track chunk (the header, stray or foreign chunks);
// otherwise it is the 1-based track. The offset counts from the start of the file.
struct Fault
{
    const char* name;
    Bytes bytes;
    int track;
    size_t offset;
    const char* message;
};

// Lets gtest print a failing parameter by its name rather than dumping the byte vector.
void PrintTo (const Fault& f, std::ostream* os)
{
    *os << f.name;
}

// Offsets: the header chunk takes bytes 0-13, the first track's chunk header 14-21, its first
// event's delta time byte 22 and its status byte 23.
std::vector<Fault> faults()
{
    // Worked offsets: the header body starts at byte 8, so the format sits at 8, the track count
    // at 10 and the division at 12-13. In RunningStatusAfterAMetaEvent the meta event ends at byte
    // 30 and the data byte 0x3C lands at 31. In FaultInTheSecondTrack the empty first track ends
    // at 26, the second's chunk header takes 26-33 and its data byte is 35.
    return {
        { "NotAMidiFile",
          { 'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E', 0, 0 },
          0,
          0,
          "does not start with an MThd" },
        { "EndsInsideTheHeader", firstBytes (oneNote(), 10), 0, 10, "ends inside its header" },
        { "HeaderTooShort", join ({ chunk ("MThd", { 0, 0, 0, 1 }), track ({}) }), 0, 4, "it needs 6" },
        { "FormatThree", file (3, { track ({}) }), 0, 8, "format 3 is not 0, 1 or 2" },
        { "NoTracks", header (1, 0, 480), 0, 10, "declares no tracks" },
        { "FormatZeroWithTwoTracks", file (0, { track ({}), track ({}) }), 0, 10, "a format 0 file holds one track" },
        { "TimeDivisionZero", file (0, { track ({}) }, 0), 0, 12, "time division of 0 ticks" },
        { "SmpteTwentyFrames", file (0, { track ({}) }, 0xec28), 0, 12, "20 frames per second" },
        { "SmpteZeroTicksPerFrame", file (0, { track ({}) }, 0xe800), 0, 13, "0 ticks per frame" },
        { "CutShortByOneByte", withoutLastByte (oneNote()), 1, 14, "chunk MTrk of 8 bytes runs past the end" },
        { "SecondTrackCutShort", withoutLastByte (join ({ header (1, 2, 480), track ({}), track ({}) })), 2, 26,
          "chunk MTrk of 4 bytes runs past the end" },
        { "OtherChunkCutShort", join ({ oneNote(), { 'X', 'x', 'y', 'z', 0, 0, 0, 9, 1 } }), 0, 30,
          "chunk Xxyz of 9 bytes runs past the end" },
        { "TrackMissing", join ({ header (1, 2, 480), track ({}) }), 0, 26, "declares 2 tracks; the file holds 1" },
        { "TrackTooMany", join ({ header (1, 1, 480), track ({}), track ({}) }), 0, 26,
          "more track chunks than the 1" },
        { "StrayBytesAtTheEnd", join ({ oneNote(), { 0, 0, 0 } }), 0, 30,
          "3 bytes after the last chunk, too few for a chunk" },
        { "ChunkTypeNotText", join ({ oneNote(), { 1, 2, 3, 4, 0, 0, 0, 0 } }), 0, 30, "not four ASCII characters" },
        { "SysexWithoutEndByte", file (0, { track ({ 0x00, 0xf0, 0x03, 0x43, 0x12, 0x00, 0x00, 0x90, 0x3c, 0x64 }) }),
          1, 23, "has no end byte (F7) before the next event" },
        { "SysexUnfinishedAtTheEnd", file (0, { track ({ 0x00, 0xf0, 0x02, 0x43, 0x12 }) }), 1, 23,
          "has no end byte (F7) before the next event" },
        { "SysexLengthPastTheTrack", file (0, { track ({ 0x00, 0xf0, 0x7f, 0x01, 0xf7 }) }), 1, 23,
          "sysex of 127 bytes runs past the end of the track" },
        { "StatusByteInsideSysex", file (0, { track ({ 0x00, 0xf0, 0x03, 0x43, 0x90, 0xf7 }) }), 1, 26,
          "status byte 0x90 inside a sysex message" },
        { "MetaLengthPastTheTrack", file (0, { track ({ 0x00, 0xff, 0x01, 0x40, 'a' }) }), 1, 23,
          "meta event 0x01 of 64 bytes runs past the end of the track" },
        { "DataByteWithoutStatus", file (0, { track ({ 0x00, 0x3c, 0x64 }) }), 1, 23,
          "data byte 0x3C with no status byte in effect" },
        { "RunningStatusAfterAMetaEvent",
          file (0, { track ({ 0x00, 0x90, 0x3c, 0x64, 0x00, 0xff, 0x01, 0x00, 0x00, 0x3c, 0x00 }) }), 1, 31,
          "data byte 0x3C with no status byte in effect" },
        { "StatusWhereADataByteBelongs", file (0, { track ({ 0x00, 0x90, 0x3c, 0x90 }) }), 1, 25,
          "status byte 0x90 where a channel message's data byte belongs" },
        { "SystemCommonStatus", file (0, { track ({ 0x00, 0xf2, 0x00, 0x00 }) }), 1, 23,
          "status byte 0xF2 cannot start" },
        { "TempoOfTwoBytes", file (0, { track ({ 0x00, 0xff, 0x51, 0x02, 0x07, 0xa1 }) }), 1, 23,
          "tempo event (meta 0x51) of 2 bytes; it must be 3" },
        { "TempoOfZero", file (0, { track ({ 0x00, 0xff, 0x51, 0x03, 0x00, 0x00, 0x00 }) }), 1, 23,
          "tempo of 0 microseconds" },
        { "TimeSignatureOfThreeBytes", file (0, { track ({ 0x00, 0xff, 0x58, 0x03, 4, 2, 24 }) }), 1, 23,
          "time signature event (meta 0x58) of 3 bytes" },
        { "DeltaTimeOfFiveBytes", file (0, { track ({ 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3c, 0x64 }) }), 1, 22,
          "a delta time is longer than four bytes" },
        { "NoEndOfTrack", join ({ header (0, 1, 480), chunk ("MTrk", { 0x00, 0x90, 0x3c, 0x64 }) }), 1, 26,
          "the track has no end-of-track event" },
        { "EventsAfterTheEndOfTrack",
          join ({ header (0, 1, 480), chunk ("MTrk", join ({ endOfTrack, { 0x00, 0x90, 0x3c, 0x64 } })) }), 1, 26,
          "4 bytes follow the end-of-track event" },
        { "EndsInsideANote", join ({ header (0, 1, 480), chunk ("MTrk", { 0x00, 0x90, 0x3c }) }), 1, 25,
          "the track ends inside a channel message" },
        { "FaultInTheSecondTrack", file (1, { track ({}), track ({ 0x00, 0x3c, 0x64 }) }), 2, 35,
          "data byte 0x3C with no status byte" },
    };
}

class MidiFileFault : public ::testing::TestWithParam<Fault>
{
};

TEST_P (MidiFileFault, IsRefusedWithItsPlace)
{
    const auto& f = GetParam();
    try
    {
        parse (f.bytes);
        // FAIL() records the failure and returns from the test body rather than throwing, so the
        // catch below cannot swallow it.
        FAIL() << "accepted";
    }
    catch (const MidiFileError& e)
    {
        EXPECT_EQ (e.track, f.track) << e.what();
        EXPECT_EQ (e.offset, f.offset) << e.what();
        EXPECT_NE (std::string (e.what()).find (f.message), std::string::npos) << e.what();
        // For example, track 1 at offset 23 gives "track 1, byte 23: " and track 0 at offset 12
        // gives "header, byte 12: ".
        const auto place = (f.track == 0 ? std::string ("header") : "track " + std::to_string (f.track)) + ", byte "
                           + std::to_string (f.offset) + ": ";
        // rfind from position 0 finds the text only at the start, so this checks that the message
        // begins with the place.
        EXPECT_EQ (std::string (e.what()).rfind (place, 0), 0u) << e.what();
    }
}

// Names each instance after its case so that a failure reports which file was wrong.
INSTANTIATE_TEST_SUITE_P (Cases, MidiFileFault, ::testing::ValuesIn (faults()),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct Placed
{
    juce::int64 position;
    Bytes bytes;
};

struct Allowed
{
    const char* name;
    Bytes bytes;
    std::vector<Placed> expected;
    juce::int64 endPosition; // -1: not checked
};

void PrintTo (const Allowed& a, std::ostream* os)
{
    *os << a.name;
}

// Fills one block from sample 0 that is endPosition() + 1 samples long, so every event up to and
// including the end position is collected. The events come back in the buffer's sample order.
std::vector<Placed> placedEvents (MidiTimeline& timeline)
{
    juce::MidiBuffer midi;
    timeline.fillBlock (0, (int) timeline.endPosition() + 1, midi);
    std::vector<Placed> events;
    for (const auto m : midi)
        events.push_back ({ m.samplePosition, Bytes (m.data, m.data + m.numBytes) });
    return events;
}

std::vector<Allowed> allowedFiles()
{
    const Bytes tempo60 { 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40 }; // a second per quarter note
    // Worked placements, at 50 samples a tick before any tempo event. Running status: delta 0x60
    // is 96 ticks, or 4800 samples. In the midway change, 0x83 0x60 is 480 ticks, or 24000
    // samples, then 480 more at a second per quarter add 48000, giving 72000. In format 2 the
    // second track starts where the first ends, at 24000. 0xE728 means 25 frames of 40 ticks, so
    // 1000 ticks (0x87 0x68) make one second. Each case expects endPosition one sample past its
    // last event.
    return {
        { "RunningStatus",
          file (0, { track ({ 0x00, 0x90, 0x3c, 0x64, 0x60, 0x3e, 0x64, 0x00, 0x80, 0x3c, 0x00, 0x00, 0x3e, 0x00 }) }),
          { { 0, { 0x90, 0x3c, 0x64 } },
            { 4800, { 0x90, 0x3e, 0x64 } },
            { 4800, { 0x80, 0x3c, 0x00 } },
            { 4800, { 0x80, 0x3e, 0x00 } } },
          4801 },
        { "ProgramChangeHasOneDataByte",
          file (0, { track ({ 0x00, 0xc2, 0x05, 0x00, 0x92, 0x3c, 0x64 }) }),
          { { 0, { 0xc2, 0x05 } }, { 0, { 0x92, 0x3c, 0x64 } } },
          1 },
        { "Format1TempoChangesFromTheFirstTrack",
          file (1, { track (join ({ { 0x00 }, tempo60 })), track ({ 0x87, 0x40, 0x90, 0x3c, 0x64 }) }),
          { { 96000, { 0x90, 0x3c, 0x64 } } },
          96001 },
        { "Format1TempoChangeMidway",
          file (1, { track (join ({ { 0x83, 0x60 }, tempo60 })), track ({ 0x87, 0x40, 0x90, 0x3c, 0x64 }) }),
          { { 72000, { 0x90, 0x3c, 0x64 } } },
          72001 },
        { "Format2PlaysTrackAfterTrackEachWithItsTempo",
          file (2, { track ({ 0x00, 0x90, 0x3c, 0x64, 0x83, 0x60, 0x80, 0x3c, 0x00 }),
                     track (join ({ { 0x00 }, tempo60, { 0x83, 0x60, 0x90, 0x40, 0x64 } })) }),
          { { 0, { 0x90, 0x3c, 0x64 } }, { 24000, { 0x80, 0x3c, 0x00 } }, { 72000, { 0x90, 0x40, 0x64 } } },
          72001 },
        { "Smpte25FramesOf40TicksIgnoresTempo",
          file (0, { track (join ({ { 0x00 }, tempo60, { 0x00, 0x90, 0x3c, 0x64, 0x87, 0x68, 0x80, 0x3c, 0x00 } })) },
                0xe728),
          { { 0, { 0x90, 0x3c, 0x64 } }, { 48000, { 0x80, 0x3c, 0x00 } } },
          48001 },
        { "Smpte30DropFrameRunsAt29_97",
          file (0, { track ({ 0x97, 0x35, 0x90, 0x3c, 0x64 }) }, 0xe364), // 2997 ticks of 1/2997 s
          { { 48000, { 0x90, 0x3c, 0x64 } } },
          48001 },
        { "SysexInContinuationPackets",
          file (0, { track (
                       { 0x00, 0xf0, 0x03, 0x43, 0x12, 0x00, 0x60, 0xf7, 0x02, 0x34, 0xf7, 0x00, 0x90, 0x3c, 0x64 }) }),
          { { 4800, { 0x90, 0x3c, 0x64 } } },
          4801 },
        { "F7EscapeWithRealTimeBytes",
          file (0, { track ({ 0x00, 0xf7, 0x02, 0xf8, 0xfa, 0x30, 0x90, 0x3c, 0x64 }) }),
          { { 2400, { 0x90, 0x3c, 0x64 } } },
          2401 },
        { "LongerHeaderAndUnknownChunk",
          join ({ chunk ("MThd", { 0, 0, 0, 1, 0x01, 0xe0, 0xaa, 0xbb }), chunk ("XFIH", { 1, 2, 3, 4, 5 }),
                  track ({ 0x00, 0x90, 0x3c, 0x64 }) }),
          { { 0, { 0x90, 0x3c, 0x64 } } },
          1 },
        { "SequenceNumberOfNoBytes",
          file (0, { track ({ 0x00, 0xff, 0x00, 0x00, 0x00, 0x90, 0x3c, 0x64 }) }),
          { { 0, { 0x90, 0x3c, 0x64 } } },
          1 },
    };
}

class MidiFileAllowed : public ::testing::TestWithParam<Allowed>
{
};

TEST_P (MidiFileAllowed, IsPlacedAsTheStandardSays)
{
    const auto& a = GetParam();
    // The file is parsed and then placed at 48 kHz; the test compares positions and bytes event by
    // event.
    auto timeline = MidiTimeline::place (parse (a.bytes), rate);
    const auto events = placedEvents (timeline);
    ASSERT_EQ (events.size(), a.expected.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].position, a.expected[i].position) << "event " << i;
        EXPECT_EQ (events[i].bytes, a.expected[i].bytes) << "event " << i;
    }
    EXPECT_EQ (timeline.endPosition(), a.endPosition);
}

INSTANTIATE_TEST_SUITE_P (Cases, MidiFileAllowed, ::testing::ValuesIn (allowedFiles()),
                          [] (const auto& info) { return std::string (info.param.name); });

// The file itself is well-formed, so the refusal comes from placing it on the timeline, not from
// parsing it.
TEST (MidiTimelinePlacing, RefusesAFileLongerThanAnHour)
{
    // 2^28 - 1 ticks at 480 per quarter and 120 bpm: about 78 hours.
    const auto bytes = file (0, { track ({ 0xff, 0xff, 0xff, 0x7f, 0x90, 0x3c, 0x64 }) });
    try
    {
        MidiTimeline::place (parse (bytes), rate);
        FAIL() << "accepted";
    }
    catch (const RenderError& e)
    {
        EXPECT_EQ (e.code, ExitCode::unreadableInput);
        EXPECT_NE (std::string (e.what()).find ("one hour at most"), std::string::npos) << e.what();
    }
}

TEST (MidiTimelinePlacing, CountsNoteOnsButNotVelocityZero)
{
    // Three channel events: a note-on for 0x3C, a running-status note-on for 0x3E, and then 0x3C
    // at velocity 0. The last one counts as an event but not as a note onset.
    auto timeline = MidiTimeline::place (
        parse (file (0, { track ({ 0x00, 0x90, 0x3c, 0x64, 0x00, 0x3e, 0x64, 0x10, 0x3c, 0x00 }) })), rate);
    EXPECT_EQ (timeline.numNoteOns(), 2);
    EXPECT_EQ (timeline.numEvents(), 3u);
}

//==============================================================================
TEST (MidiBufferAppending, MatchesTheFrameworksOwnInsertion)
{
    struct Event
    {
        int position;
        Bytes bytes;
    };
    // The events are in ascending position, with runs at the same sample at 0 and 511, so
    // appending in order must keep each run's insertion order, as addEvent does.
    const std::vector<Event> events { { 0, { 0x90, 60, 100 } }, { 0, { 0xc1, 4 } },    { 0, { 0x80, 60, 0 } },
                                      { 17, { 0xe0, 0, 64 } },  { 511, { 0xd3, 90 } }, { 511, { 0xb0, 7, 127 } } };
    juce::MidiBuffer theirs, ours;
    for (const auto& e : events)
    {
        theirs.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);
        appendMidiInOrder (ours, e.position, e.bytes.data(), (int) e.bytes.size());
    }
    // Compares the buffers' raw storage byte for byte, not just their event counts.
    EXPECT_TRUE (theirs.data == ours.data);
    EXPECT_EQ (ours.getNumEvents(), (int) events.size());
}

TEST (MidiBufferAppending, ManySimultaneousNotesFillInLinearTime)
{
    // 200,000 events at one moment: inserting each by a search from the buffer's start takes
    // minutes; appending takes milliseconds, so the bound leaves room for any machine.
    Bytes events;
    // Each pass adds a note-on and a note-off, both at delta 0, so all 200,000 events fall on
    // sample 0 of the first block.
    for (int i = 0; i < 100000; ++i)
    {
        const auto note = (std::uint8_t) (i % 128);
        events.insert (events.end(), { 0x00, 0x90, note, 0x64, 0x00, 0x80, note, 0x00 });
    }
    auto timeline = MidiTimeline::place (parse (file (0, { track (events) })), rate);

    const auto start = std::chrono::steady_clock::now();
    juce::MidiBuffer midi;
    // A single 512-sample block from sample 0 takes in every event, because all of them sit at
    // sample 0.
    timeline.fillBlock (0, 512, midi);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ (midi.getNumEvents(), 200000);
    // The 5-second bound catches only a fill that searches from the buffer's start for each
    // insertion; a linear append finishes far inside it.
    EXPECT_LT (elapsed.count(), 5.0);
}
} // namespace
