// marvoli-render's MIDI path: a file read, its events placed on samples and handed out block by
// block, in events per second, for notes all at one moment and notes spread out. For reference,
// the framework's own MidiBuffer::addEvent filling the same blocks: it searches from the buffer's
// start for every event, so a block of n events costs n² steps.
#include "MidiTimeline.h"
#include "StandardMidiFile.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace marvoli::render;

namespace
{
void addVariableLength (std::vector<std::uint8_t>& out, std::uint32_t value)
{
    std::uint8_t groups[5];
    int n = 0;
    do
        groups[n++] = (std::uint8_t) (value & 0x7f);
    while ((value >>= 7) != 0);
    while (n > 1)
        out.push_back ((std::uint8_t) (0x80 | groups[--n]));
    out.push_back (groups[0]);
}

/** A format 0 file of numNotes notes (on and off): all starting at tick 0 and ending at 480,
    or one starting every tick, each lasting 480 ticks (running status throughout). */
std::vector<std::uint8_t> notesFile (int numNotes, bool simultaneous)
{
    std::vector<std::uint8_t> events;
    for (int i = 0; i < numNotes; ++i)
    {
        addVariableLength (events, simultaneous || i == 0 ? 0 : 1);
        events.insert (events.end(), { 0x90, (std::uint8_t) (i % 128), 0x64 });
    }
    for (int i = 0; i < numNotes; ++i)
    {
        addVariableLength (events, i == 0 ? 480 : (simultaneous ? 0 : 1));
        events.insert (events.end(), { 0x80, (std::uint8_t) (i % 128), 0x00 });
    }
    events.insert (events.end(), { 0x00, 0xff, 0x2f, 0x00 });

    std::vector<std::uint8_t> file { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k' };
    const auto size = (std::uint32_t) events.size();
    file.insert (file.end(), { (std::uint8_t) (size >> 24), (std::uint8_t) (size >> 16), (std::uint8_t) (size >> 8),
                               (std::uint8_t) size });
    file.insert (file.end(), events.begin(), events.end());
    return file;
}

constexpr int blockSize = 512;

void readAndPlay (benchmark::State& state, bool simultaneous)
{
    const auto numNotes = (int) state.range (0);
    const auto file = notesFile (numNotes, simultaneous);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        auto timeline = MidiTimeline::place (StandardMidiFile::parse (file.data(), file.size()), 48000.0);
        for (juce::int64 start = 0; start < timeline.endPosition(); start += blockSize)
        {
            midi.clear();
            timeline.fillBlock (start, blockSize, midi);
            benchmark::DoNotOptimize (midi.data.size());
        }
    }
    state.counters["events/s"] =
        benchmark::Counter ((double) state.iterations() * 2.0 * numNotes, benchmark::Counter::kIsRate);
}

void frameworkInsertion (benchmark::State& state)
{
    const auto numNotes = (int) state.range (0);
    const auto file = notesFile (numNotes, true);
    auto timeline = MidiTimeline::place (StandardMidiFile::parse (file.data(), file.size()), 48000.0);
    juce::MidiBuffer block;
    timeline.fillBlock (0, blockSize, block); // the note-ons, all at sample 0

    for (auto _ : state)
    {
        juce::MidiBuffer midi;
        for (const auto m : block)
            midi.addEvent (m.data, m.numBytes, m.samplePosition);
        benchmark::DoNotOptimize (midi.data.size());
    }
    state.counters["events/s"] =
        benchmark::Counter ((double) state.iterations() * numNotes, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (readAndPlay, simultaneous, true)->Arg (10000)->Arg (1000000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readAndPlay, spread, false)->Arg (10000)->Arg (1000000)->Unit (benchmark::kMillisecond);
BENCHMARK (frameworkInsertion)->Arg (10000)->Arg (30000)->Iterations (1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
