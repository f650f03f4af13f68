/*
 * Appends a MIDI event by writing its bytes straight onto the end of the buffer's raw data, but
 * only if a one-time comparison shows this produces the same bytes as the framework's addEvent;
 * otherwise it uses addEvent.
 */
#include "MidiBufferAppend.h"

namespace marvoli::render
{
namespace
{
/** The framework's layout per event: the position (int32), the size (uint16), the bytes. */
void appendRaw (juce::MidiBuffer& buffer, int samplePosition, const juce::uint8* bytes, int numBytes)
{
    juce::uint8 header[sizeof (juce::int32) + sizeof (juce::uint16)];
    juce::writeUnaligned<juce::int32> (header, samplePosition);
    juce::writeUnaligned<juce::uint16> (header + sizeof (juce::int32), (juce::uint16) numBytes);
    buffer.data.addArray (static_cast<const juce::uint8*> (header), (int) sizeof (header));
    buffer.data.addArray (bytes, numBytes);
}

bool layoutMatchesTheFramework()
{
    const juce::uint8 noteOn[] { 0x91, 60, 100 };
    const juce::uint8 program[] { 0xc2, 7 };
    juce::MidiBuffer theirs, ours;
    theirs.addEvent (noteOn, 3, 5);
    // A position above 65535 shows whether the position field really holds 32 bits.
    theirs.addEvent (program, 2, 70000);
    appendRaw (ours, 5, noteOn, 3);
    appendRaw (ours, 70000, program, 2);
    return theirs.data == ours.data;
}
} // namespace

void appendMidiInOrder (juce::MidiBuffer& buffer, int samplePosition, const juce::uint8* bytes, int numBytes)
{
    // Checked on the first call only, because a function-local static is initialised once.
    static const bool direct = layoutMatchesTheFramework();
    if (direct)
        appendRaw (buffer, samplePosition, bytes, numBytes);
    else
        buffer.addEvent (bytes, numBytes, samplePosition);
}
} // namespace marvoli::render
