// Feeds arbitrary bytes to marvoli-render's MIDI reader. Besides the sanitizers' checks, a file
// that was accepted must place every event, in order, within the file's length.
#include "MidiTimeline.h"
#include "RenderError.h"
#include "StandardMidiFile.h"

#include <cstdio>
#include <cstdlib>

using namespace marvoli::render;

// libFuzzer's entry point.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    try
    {
        auto timeline = MidiTimeline::place (StandardMidiFile::parse (data, size), 48000.0);

        // At most an hour at 48 kHz: one block holds the whole file.
        juce::MidiBuffer midi;
        timeline.fillBlock (0, (int) timeline.endPosition() + 1, midi);

        int count = 0, last = 0;
        for (const auto m : midi)
        {
            if (m.samplePosition < last || m.samplePosition >= timeline.endPosition() || m.numBytes < 2)
            {
                std::fprintf (stderr, "event %d misplaced at %d (previous %d, end %lld)\n", count, m.samplePosition,
                              last, (long long) timeline.endPosition());
                std::abort();
            }
            last = m.samplePosition;
            ++count;
        }
        if ((size_t) count != timeline.numEvents())
        {
            std::fprintf (stderr, "%d of %zu events placed\n", count, timeline.numEvents());
            std::abort();
        }
    }
    catch (const MidiFileError&)
    {
    }
    catch (const RenderError&) // longer than a render may last
    {
    }
    return 0;
}
