#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

/** Standard MIDI files written byte by byte, so that tests can break them exactly where they mean to. */
namespace MidiBytes
{
using Bytes = std::vector<std::uint8_t>;

inline Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

inline Bytes be32 (std::uint32_t v)
{
    return { (std::uint8_t) (v >> 24), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 8), (std::uint8_t) v };
}

/** A variable-length quantity as the standard writes delta times and lengths. */
inline Bytes vlq (std::uint32_t v)
{
    Bytes out { (std::uint8_t) (v & 0x7f) };
    while ((v >>= 7) != 0)
        out.insert (out.begin(), (std::uint8_t) (0x80 | (v & 0x7f)));
    return out;
}

inline Bytes chunk (const char* type, const Bytes& body)
{
    Bytes out (type, type + 4);
    const auto length = be32 ((std::uint32_t) body.size());
    out.insert (out.end(), length.begin(), length.end());
    out.insert (out.end(), body.begin(), body.end());
    return out;
}

inline Bytes header (int format, int numTracks, std::uint16_t division)
{
    return chunk ("MThd", { 0, (std::uint8_t) format, (std::uint8_t) (numTracks >> 8), (std::uint8_t) numTracks,
                            (std::uint8_t) (division >> 8), (std::uint8_t) division });
}

const Bytes endOfTrack { 0x00, 0xff, 0x2f, 0x00 };

/** A track chunk of the given events, closed by an end-of-track event. */
inline Bytes track (const Bytes& events)
{
    return chunk ("MTrk", join ({ events, endOfTrack }));
}

/** A whole file: header (480 ticks per quarter unless given) and tracks. */
inline Bytes file (int format, std::initializer_list<Bytes> tracks, std::uint16_t division = 480)
{
    Bytes all = header (format, (int) tracks.size(), division);
    for (const auto& t : tracks)
        all.insert (all.end(), t.begin(), t.end());
    return all;
}
} // namespace MidiBytes
