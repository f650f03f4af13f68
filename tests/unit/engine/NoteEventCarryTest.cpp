// Note events a host places at or past a block's end, held over to the next block: handed on in
// time order with the next block's own events, at the same moment of the stream.
#include "engine/NoteEventCarry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using marvoli::NoteEventCarry;

namespace
{
/** What a block hands on: each event's note number and position. */
using Handled = std::vector<std::pair<int, int>>;

Handled processBlock (NoteEventCarry& carry, const std::vector<std::pair<int, int>>& notesAt, int numSamples)
{
    juce::MidiBuffer midi;
    for (const auto& [note, position] : notesAt)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);

    Handled handled;
    carry.process (midi, 0, numSamples, true,
                   [&] (const juce::uint8* bytes, int position) { handled.emplace_back ((int) bytes[1], position); });
    return handled;
}
} // namespace

TEST (NoteEventCarry, HeldEventsJoinTheNextBlocksOwnInTimeOrder)
{
    NoteEventCarry carry;

    // Past the end of a 512-sample block: held over, moved back by the block's length.
    EXPECT_EQ (processBlock (carry, { { 60, 100 }, { 61, 600 }, { 62, 700 }, { 63, 512 } }, 512),
               (Handled { { 60, 100 } }));
    EXPECT_EQ (carry.size(), 3);

    // The next block's own events fall before, between and at the held ones (held ones first at an
    // equal position).
    EXPECT_EQ (processBlock (carry, { { 70, 0 }, { 71, 10 }, { 72, 88 }, { 73, 200 } }, 512),
               (Handled { { 63, 0 }, { 70, 0 }, { 71, 10 }, { 61, 88 }, { 72, 88 }, { 62, 188 }, { 73, 200 } }));
    EXPECT_EQ (carry.size(), 0);

    // An empty block holds everything over; a clear forgets it.
    EXPECT_EQ (processBlock (carry, { { 80, 0 } }, 0), Handled {});
    EXPECT_EQ (carry.size(), 1);
    carry.clear();
    EXPECT_EQ (processBlock (carry, {}, 512), Handled {});
}

TEST (NoteEventCarry, MoreThanItHoldsLosesOnlyTheExcess)
{
    NoteEventCarry carry;
    std::vector<std::pair<int, int>> late;
    for (int i = 0; i < NoteEventCarry::capacity + 10; ++i)
        late.emplace_back (i % 128, 64 + i);
    EXPECT_EQ (processBlock (carry, late, 64), Handled {});
    EXPECT_EQ (carry.size(), NoteEventCarry::capacity);

    const auto next = processBlock (carry, {}, 2 * NoteEventCarry::capacity);
    ASSERT_EQ (next.size(), (size_t) NoteEventCarry::capacity);
    for (int i = 0; i < NoteEventCarry::capacity; ++i)
        EXPECT_EQ (next[(size_t) i], std::make_pair (i % 128, i)) << i;
}
