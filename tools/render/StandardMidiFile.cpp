/*
 * Checks a standard MIDI file byte by byte and keeps only its channel messages and tempo changes.
 * parse reads the MThd header (format, track count, time division) and then walks the chunks. Each
 * MTrk span goes to a TrackReader, whose read() decodes delta times, running status, meta events
 * and sysex events into one Track; chunks of other types are skipped. Every fault is thrown as a
 * MidiFileError carrying the track number (0 for the header) and an offset from the start of the
 * file, so the message points at the exact byte.
 */
#include "StandardMidiFile.h"

#include <cstdio>
#include <cstring>

namespace marvoli::render
{
namespace
{
// Prefix of every error message, such as "track 2, byte 57" for a track, or "header, byte 10" for
// track 0 and the chunk layout.
std::string where (int track, size_t offset)
{
    return (track > 0 ? "track " + std::to_string (track) : std::string ("header")) + ", byte "
           + std::to_string (offset);
}

// Only the low byte is shown, so the text is always "0x" plus two digits (247 gives "0xF7"), well
// inside the eight characters.
std::string hex (unsigned value)
{
    char text[8];
    std::snprintf (text, sizeof (text), "0x%02X", value & 0xffu);
    return text;
}

std::string bytes (size_t count)
{
    return std::to_string (count) + (count == 1 ? " byte" : " bytes");
}

// Reads the most significant byte first, as the file stores numbers: the tempo bytes 07 A1 20 give
// 0x07A120, which is 500000. The caller must know that numBytes bytes are there to read.
std::uint32_t bigEndian (const std::uint8_t* p, int numBytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < numBytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

/** The meta events whose length the standard fixes; -1 where a second length is not allowed. */
struct FixedMeta
{
    std::uint8_t type;
    const char* name;
    int length;
    int otherLength;
};

// Meta types not listed here may have any length. otherLength 0 lets a sequence number also be
// empty. A length read from the file is under 2^28, so it never equals -1.
constexpr FixedMeta fixedMetas[] = {
    { 0x00, "sequence number", 2, 0 }, { 0x20, "channel prefix", 1, -1 }, { 0x21, "port", 1, -1 },
    { 0x2f, "end-of-track", 0, -1 },   { 0x51, "tempo", 3, -1 },          { 0x54, "SMPTE offset", 5, -1 },
    { 0x58, "time signature", 4, -1 }, { 0x59, "key signature", 2, -1 },
};

/** Reads one MTrk chunk's events; offsets stay those of the whole file. */
class TrackReader
{
public:
    // begin and end are offsets into the whole file, with end exclusive, so every offset in an
    // error is a file offset.
    TrackReader (const std::uint8_t* file, size_t begin, size_t end, int trackNumber)
        : data (file),
          pos (begin),
          limit (end),
          track (trackNumber)
    {
    }

    StandardMidiFile::Track read()
    {
        StandardMidiFile::Track result;
        // The absolute tick is the sum of all delta times so far, kept wider than a single delta
        // so the sum does not wrap.
        std::uint64_t tick = 0;
        std::uint8_t runningStatus = 0; // 0: none in effect
        bool ended = false;
        bool sysexOpen = false; // an F0 packet without its F7 waits for continuation packets
        size_t sysexStart = 0;

        while (pos < limit)
        {
            // This is checked at the top of the loop, so any byte after the end-of-track event,
            // even a single one, is a fault and is never read as another event.
            if (ended)
                fail (pos, bytes (limit - pos) + " follow the end-of-track event");

            tick += variableLength ("a delta time");
            const size_t eventStart = pos;
            const auto status = byte ("an event");

            // While a sysex message is open, only an F7 continuation packet may come next. A meta
            // or channel event between packets fails, and the error points at the F0 that opened
            // the message.
            if (sysexOpen && status != 0xf7)
                fail (sysexStart, "the sysex message that starts here has no end byte (F7) before the next event");

            if (status == 0xff)
            {
                runningStatus = 0; // meta events and sysex cancel running status
                const auto type = byte ("a meta event");
                if (type >= 0x80)
                    fail (pos - 1, "meta event type " + hex (type) + " is not a data byte");
                const auto length = payloadLength (eventStart, "meta event " + hex (type));
                checkMeta (eventStart, type, length);

                // Only tempo changes are kept. checkMeta has already required a length of 3, so
                // three bytes are there to read.
                if (type == 0x51)
                {
                    const auto tempo = bigEndian (data + pos, 3);
                    if (tempo == 0)
                        fail (eventStart, "tempo of 0 microseconds per quarter note");
                    result.tempos.push_back ({ tick, tempo });
                }
                else if (type == 0x2f)
                {
                    ended = true;
                    result.endTick = tick;
                }
                pos += length;
            }
            else if (status == 0xf0 || status == 0xf7)
            {
                runningStatus = 0;
                const auto length = payloadLength (eventStart, status == 0xf0 ? "sysex" : "sysex packet (F7)");
                // An F7 counts as a continuation only while an F0 message is open. Otherwise it is
                // an escape, and its bytes are not checked.
                const bool continuation = status == 0xf0 || sysexOpen;

                // An F0 packet or a continuation carries 7-bit data and ends the message with F7;
                // an F7 escape outside a message may carry any bytes (real-time messages and such).
                if (continuation)
                {
                    if (status == 0xf0)
                        sysexStart = eventStart;
                    for (size_t i = 0; i < length; ++i)
                    {
                        const auto b = data[pos + i];
                        const bool last = i + 1 == length;
                        // Every byte must be data, except an F7 as the last byte, which closes the
                        // message. For example, an F0 with payload 43 12 F7 ends the message,
                        // while 43 F7 12 fails at the F7.
                        if (b >= 0x80 && ! (last && b == 0xf7))
                            fail (pos + i, "status byte " + hex (b) + " inside a sysex message");
                    }
                    // An empty packet, or one not ending in F7, leaves the message open: an F0
                    // with payload 43 12 needs an F7 packet next.
                    sysexOpen = length == 0 || data[pos + length - 1] != 0xf7;
                }
                pos += length;
            }
            else if (status > 0xf0)
            {
                // This covers status bytes above F0 other than F7 and FF, which were handled
                // above; they cannot start an event in a file.
                fail (eventStart, "status byte " + hex (status)
                                      + " cannot start an event in a MIDI file (only channel messages, F0, F7, FF)");
            }
            else
            {
                std::uint8_t first = 0;
                // A status byte sets running status and is followed by the first data byte. A data
                // byte reuses the running status and is itself the first data byte. For example,
                // 90 3C 64 followed by 3E 64 gives two messages, both with status 90.
                if (status >= 0x80)
                {
                    runningStatus = status;
                    first = byte ("a channel message");
                }
                else if (runningStatus == 0)
                {
                    fail (eventStart, "data byte " + hex (status) + " with no status byte in effect");
                }
                else
                {
                    first = status;
                }

                // Size starts at 2 and becomes 3 unless the message kind takes only one data byte.
                StandardMidiFile::ChannelEvent event { tick, { runningStatus, first, 0 }, 2 };
                // pos - 1 is where first was read in both cases: right after the status byte, or
                // at eventStart under running status.
                checkDataByte (pos - 1, first);
                const auto kind = runningStatus & 0xf0;
                // Program change (C0) and channel pressure (D0) take one data byte; every other
                // channel kind takes two.
                if (kind != 0xc0 && kind != 0xd0)
                {
                    event.bytes[2] = byte ("a channel message");
                    checkDataByte (pos - 1, event.bytes[2]);
                    event.size = 3;
                }
                result.events.push_back (event);
            }
        }

        // Checked after the last event, so a track that ends with a sysex message still open, or
        // without an end-of-track event, fails.
        if (sysexOpen)
            fail (sysexStart, "the sysex message that starts here has no end byte (F7)");
        if (! ended)
            fail (limit, "the track has no end-of-track event");
        return result;
    }

private:
    // Throws with this reader's track number, so the caller's error names the track.
    [[noreturn]] void fail (size_t at, const std::string& problem) const { throw MidiFileError (track, at, problem); }

    // Every read goes through here, so running past the chunk's end is reported as a fault and
    // never reads beyond it.
    std::uint8_t byte (const char* inside)
    {
        if (pos >= limit)
            fail (pos, std::string ("the track ends inside ") + inside);
        return data[pos++];
    }

    // Each byte carries seven bits, with the high bit set on all but the last. At most four bytes
    // are read, so the value stays under 2^28. For example, 81 00 gives 1 and then (1 << 7) | 0 =
    // 128.
    std::uint32_t variableLength (const char* what)
    {
        const size_t start = pos;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto b = byte (what);
            value = (value << 7) | (b & 0x7fu);
            if (b < 0x80)
                return value;
        }
        // A fifth byte is never read: after four bytes with the high bit set, the error points at
        // the first byte of the number.
        fail (start, std::string (what) + " is longer than four bytes");
    }

    size_t payloadLength (size_t eventStart, const std::string& what)
    {
        const auto length = variableLength ("an event's length");
        // The length is compared with the bytes left rather than added to pos, so a huge length
        // cannot wrap. After this check, pos + length stays inside the track.
        if (length > limit - pos)
            fail (eventStart, what + " of " + bytes (length) + " runs past the end of the track (" + bytes (limit - pos)
                                  + " left)");
        return length;
    }

    void checkMeta (size_t eventStart, std::uint8_t type, size_t length) const
    {
        // A length matching either allowed value passes; the message names only the main one.
        for (const auto& meta : fixedMetas)
            if (meta.type == type && (int) length != meta.length && (int) length != meta.otherLength)
                fail (eventStart, std::string (meta.name) + " event (meta " + hex (type) + ") of " + bytes (length)
                                      + "; it must be " + std::to_string (meta.length));
    }

    void checkDataByte (size_t at, std::uint8_t b) const
    {
        if (b >= 0x80)
            fail (at, "status byte " + hex (b) + " where a channel message's data byte belongs");
    }

    const std::uint8_t* data;
    size_t pos;
    const size_t limit;
    const int track;
};
} // namespace

MidiFileError::MidiFileError (int t, size_t byteOffset, const std::string& problem)
    : std::runtime_error (where (t, byteOffset) + ": " + problem),
      track (t),
      offset (byteOffset)
{
}

StandardMidiFile StandardMidiFile::parse (const std::uint8_t* data, size_t size)
{
    // failIn throws for a given track; fail is the header form, with track 0.
    const auto failIn = [] (int track, size_t at, const std::string& problem)
    { throw MidiFileError (track, at, problem); };
    const auto fail = [&failIn] (size_t at, const std::string& problem) { failIn (0, at, problem); };

    // This test comes before any other read, since memcmp needs four bytes. The 14 bytes checked
    // next cover the ID, the length and the six header bytes read below.
    if (size < 4 || std::memcmp (data, "MThd", 4) != 0)
        fail (0, "not a standard MIDI file (it does not start with an MThd header)");
    if (size < 14)
        fail (size, "the file ends inside its header");

    const auto headerLength = bigEndian (data + 4, 4);
    if (headerLength < 6)
        fail (4, "the header is " + bytes (headerLength) + " long; it needs 6");
    // size is at least 14 here, so size - 8 cannot wrap. A header longer than 6 bytes is accepted,
    // and its extra bytes are skipped by starting the chunk walk at 8 + headerLength.
    if (headerLength > size - 8)
        fail (4, "the header of " + bytes (headerLength) + " runs past the end of the file");

    StandardMidiFile file;
    file.format = (int) bigEndian (data + 8, 2);
    const auto numTracks = bigEndian (data + 10, 2);
    const auto division = bigEndian (data + 12, 2);

    if (file.format > 2)
        fail (8, "format " + std::to_string (file.format) + " is not 0, 1 or 2");
    if (numTracks == 0)
        fail (10, "the header declares no tracks");
    if (file.format == 0 && numTracks != 1)
        fail (10, "a format 0 file holds one track; the header declares " + std::to_string (numTracks));

    // With the top bit set, the high byte is a negative frame rate and the low byte is the ticks
    // per frame. For example, 0xE728 gives (int8) 0xE7 = -25, so 25 frames per second, and 0x28 =
    // 40 ticks per frame.
    if ((division & 0x8000u) != 0)
    {
        const int frames = -(int) (std::int8_t) (division >> 8);
        if (frames != 24 && frames != 25 && frames != 29 && frames != 30)
            fail (12, "SMPTE time division of " + std::to_string (frames)
                          + " frames per second (the standard allows 24, 25, 29 and 30)");
        file.ticksPerFrame = (int) (division & 0xffu);
        if (file.ticksPerFrame == 0)
            fail (13, "SMPTE time division of 0 ticks per frame");
        // 29 stands for drop-frame, which is 30000 / 1001, about 29.97 frames per second.
        file.framesPerSecond = frames == 29 ? 30000.0 / 1001.0 : (double) frames;
    }
    else
    {
        file.ticksPerQuarter = (int) division;
        if (file.ticksPerQuarter == 0)
            fail (12, "time division of 0 ticks per quarter note");
    }

    // Chunks of other types are skipped, as the standard asks.
    size_t pos = 8 + (size_t) headerLength;
    while (pos < size)
    {
        // Fewer than 8 bytes cannot hold a chunk's type and length.
        if (size - pos < 8)
            fail (pos, bytes (size - pos) + " after the last chunk, too few for a chunk");
        for (int i = 0; i < 4; ++i)
            if (data[pos + (size_t) i] < 0x20 || data[pos + (size_t) i] > 0x7e)
                fail (pos, "a chunk type that is not four ASCII characters");

        const auto length = bigEndian (data + pos + 4, 4);
        const bool isTrack = std::memcmp (data + pos, "MTrk", 4) == 0;
        const std::string name (reinterpret_cast<const char*> (data + pos), 4);
        // A track cut short is named by the number it would have had.
        if (length > size - pos - 8)
            failIn (isTrack ? (int) file.tracks.size() + 1 : 0, pos,
                    "chunk " + name + " of " + bytes (length) + " runs past the end of the file ("
                        + bytes (size - pos - 8) + " left)");

        if (isTrack)
        {
            // Checked before the chunk is read, so an extra MTrk fails at its own offset.
            if (file.tracks.size() == numTracks)
                fail (pos, "more track chunks than the " + std::to_string (numTracks) + " the header declares");
            // The track's events lie from pos + 8 up to pos + 8 + length, and the number passed
            // counts tracks from 1.
            file.tracks.push_back (TrackReader (data, pos + 8, pos + 8 + length, (int) file.tracks.size() + 1).read());
        }
        pos += 8 + (size_t) length;
    }

    // Fewer track chunks than declared is reported at the end of the file.
    if (file.tracks.size() != numTracks)
        fail (size, "the header declares " + std::to_string (numTracks) + " tracks; the file holds "
                        + std::to_string (file.tracks.size()));
    return file;
}
} // namespace marvoli::render
