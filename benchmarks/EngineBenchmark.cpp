// CPU time per second of audio of processBlock at 48 kHz, stereo, and of the floor: a plain
// copy-and-mix loop over the same samples. After the table it prints each case's ratio to its floor,
// then the main voice alone reading a 44.1 kHz stereo sound transposed, at each reader quality against
// linear interpolation.

#include "support/EngineHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int soundLength = 48000;

enum class Load
{
    idle,
    mainSample,
    allVariations
};

void reportAudioTime (benchmark::State& state, int blockSize)
{
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engine (benchmark::State& state, Load load, bool ownOutputs = false)
{
    const int blockSize = (int) state.range (0);
    EngineHarness e (blockSize, 2, sampleRate);
    auto& a = e.access;
    e.set (ParameterIDs::effectsOn, 0.0f);

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;

    // Every variation on a stereo output of its own, when asked.
    std::array<juce::AudioBuffer<float>, numVariations> own;
    PlaybackEngine::VariationOutputs outputs {};
    for (size_t v = 0; ownOutputs && v < own.size(); ++v)
    {
        own[v].setSize (2, blockSize);
        outputs[v] = &own[v];
    }

    if (load == Load::mainSample)
    {
        a.installMainSample (rampSound (2, soundLength, 1.0e-5f));
        midi.addEvent (noteOn (24), 0);
        e.engine.process (out, midi);
    }
    else if (load == Load::allVariations)
    {
        for (int v = 0; v < numVariations; ++v)
            for (int k = 0; k < numSlots; ++k)
                a.installSlot (v, k, rampSound (2, soundLength, 1.0e-5f * (float) (k + 1)));

        for (int i = 0; i < numVariations; ++i)
        {
            juce::MidiBuffer note;
            note.addEvent (noteOn (60), 0);
            e.engine.process (out, note);
        }
    }
    pumpMessages();
    midi.clear();

    // Keep every sound going. The check runs only when a sound may have ended, so the timed loop
    // holds processBlock and a counter.
    int blocksBeforeCheck = 0;
    auto keepPlaying = [&]
    {
        int shortest = soundLength;
        if (load == Load::mainSample)
        {
            if (! a.mainVoice().active)
            {
                a.mainVoice().active = true;
                a.mainVoice().position = 0.0;
            }
            shortest = soundLength - (int) a.mainVoice().position;
        }
        else if (load == Load::allVariations)
        {
            for (int v = 0; v < numVariations; ++v)
            {
                for (int k = 0; k < numSlots; ++k)
                {
                    if (a.slotPosition (v, k) < 0)
                        a.slotPosition (v, k) = 0;
                    shortest = juce::jmin (shortest, soundLength - a.slotPosition (v, k));
                }
                a.variationActive()[v] = true;
            }
        }
        blocksBeforeCheck = shortest / blockSize;
    };

    for (auto _ : state)
    {
        if (--blocksBeforeCheck < 0)
            keepPlaying();

        e.engine.process (out, midi, outputs);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportAudioTime (state, blockSize);
}

/** A note in the middle of every block: the main sample and the stepped variation's three takes
    restart there, what they played fading out beside them, with effects off (the engine's own work:
    note pieces and release voices). */
void notesEveryBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    EngineHarness e (blockSize, 2, sampleRate);
    e.set (ParameterIDs::effectsOn, 0.0f);
    e.access.installMainSample (rampSound (2, soundLength, 1.0e-5f));
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            e.access.installSlot (v, k, rampSound (2, soundLength, 1.0e-5f * (float) (k + 1)));
    pumpMessages();

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (24), blockSize / 2);
    for (auto _ : state)
    {
        e.engine.process (out, midi);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportAudioTime (state, blockSize);
}

/** The main voice alone playing a 44.1 kHz stereo sound `semitones` from note 24, restarted whenever
    it ends, read at the given quality. */
void mainVoice (benchmark::State& state, dsp::BandLimitedInterpolator::Quality quality, int semitones)
{
    const int blockSize = (int) state.range (0);
    EngineHarness e (blockSize, 2, sampleRate);
    auto& a = e.access;
    e.set (ParameterIDs::effectsOn, 0.0f);
    e.engine.setMainSampleQuality (quality);
    a.installMainSample (rampSound (2, soundLength, 1.0e-5f), 44100.0);

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (24 + semitones), 0);
    e.engine.process (out, midi);
    pumpMessages();
    midi.clear();

    for (auto _ : state)
    {
        if (! a.mainVoice().active)
        {
            a.mainVoice().active = true;
            a.mainVoice().position = 0.0;
        }
        e.engine.process (out, midi);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportAudioTime (state, blockSize);
}

/** The floor: the output cleared, then every playing stereo sound added into it at its gain, with
    the same vector routines the engine uses. */
void copyAndMixFloor (benchmark::State& state, Load load)
{
    const int blockSize = (int) state.range (0);
    const int streams = load == Load::idle ? 0 : load == Load::mainSample ? 1 : numVariations * numSlots;

    std::vector<juce::AudioBuffer<float>> sounds;
    for (int s = 0; s < streams; ++s)
        sounds.push_back (rampSound (2, soundLength, 1.0e-5f));

    juce::AudioBuffer<float> out (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        const int n = juce::jmin (blockSize, soundLength - position);
        for (int ch = 0; ch < 2; ++ch)
        {
            float* o = out.getWritePointer (ch);
            juce::FloatVectorOperations::clear (o, blockSize);
            for (int s = 0; s < streams; ++s)
                juce::FloatVectorOperations::addWithMultiply (o, sounds[(size_t) s].getReadPointer (ch, position),
                                                              0.5f + 0.01f * (float) s, n);
        }
        position = position + n >= soundLength ? 0 : position + n;

        benchmark::DoNotOptimize (out.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportAudioTime (state, blockSize);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** Every variation playing three takes with effects on, at 64 samples: a quiet run (no notes, no
    hand-overs) and a busy one (a note in every block, a take replaced from another thread every
    10 ms) take turns block by block, so both meet the same machine. Prints each one's median, 99th
    percentile and worst block as a share of the block's duration. */
void notesAndHandOvers (benchmark::State& state)
{
    constexpr int blockSize = 64;
    EngineHarness quiet (blockSize, 2, sampleRate), busy (blockSize, 2, sampleRate);
    for (auto* e : { &quiet, &busy })
        for (int v = 0; v < numVariations; ++v)
            for (int k = 0; k < numSlots; ++k)
                e->access.installSlot (v, k, rampSound (2, soundLength, 1.0e-5f * (float) (k + 1)));

    std::atomic<bool> running { true };
    std::thread handOver (
        [&]
        {
            for (int i = 0; running.load(); ++i)
            {
                auto sound = rampSound (2, soundLength, 1.0e-5f);
                busy.engine.installSlot (i % numVariations, i % numSlots, sound);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer none, note;
    note.addEvent (noteOn (60), 0);
    std::vector<double> quietTimes, busyTimes;

    for (auto _ : state)
    {
        for (auto* e : { &quiet, &busy })
        {
            if (e == &quiet)
                for (int v = 0; v < numVariations; ++v)
                {
                    for (int k = 0; k < numSlots; ++k)
                        if (e->access.slotPosition (v, k) < 0 || e->access.slotPosition (v, k) > soundLength / 2)
                            e->access.slotPosition (v, k) = 0;
                    e->access.variationActive()[v] = true;
                }

            auto midi = e == &busy ? note : none;
            const auto start = threadCpuSeconds();
            e->engine.process (out, midi);
            (e == &busy ? busyTimes : quietTimes).push_back (threadCpuSeconds() - start);
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
    }
    running = false;
    handOver.join();

    const double blockSeconds = blockSize / sampleRate;
    auto figure = [&] (std::vector<double>& times, const char* name)
    {
        std::sort (times.begin(), times.end());
        const auto at = [&] (double q) { return times[(size_t) (q * (double) (times.size() - 1))] / blockSeconds; };
        state.counters[std::string (name) + "_median"] = at (0.5);
        state.counters[std::string (name) + "_p99"] = at (0.99);
        state.counters[std::string (name) + "_worst"] = times.back() / blockSeconds;
    };
    if (! quietTimes.empty())
    {
        figure (quietTimes, "quiet");
        figure (busyTimes, "busy");
    }
}

/** Prints the table as usual and keeps each run's figure for the ratios printed at the end. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (auto it = run.counters.find ("cpu_s_per_audio_s"); it != run.counters.end())
                figures[run.benchmark_name()] = it->second.value;
    }

    void printRatios() const
    {
        std::printf ("\nprocessBlock against the copy-and-mix floor (CPU seconds per second of audio):\n");
        for (const auto& [name, value] : figures)
        {
            const bool spread = name.find ("_stddev") != std::string::npos || name.find ("_cv") != std::string::npos
                                || name.find ("_mean") != std::string::npos;
            if (name.rfind ("engine/", 0) != 0 || spread)
                continue;
            const auto floorName = "copyAndMixFloor/" + name.substr (7);
            if (auto f = figures.find (floorName); f != figures.end())
                std::printf ("  %-36s engine %.6f  floor %.6f  ratio %.2f\n", name.substr (7).c_str(), value, f->second,
                             f->second > 0.0 ? value / f->second : 0.0);
        }

        std::printf ("\nThe main voice against linear interpolation (CPU seconds per second of audio):\n");
        for (const auto& [name, value] : figures)
        {
            if (name.rfind ("mainVoice/", 0) != 0 || name.find ("linear") != std::string::npos)
                continue;
            // "mainVoice/<quality>_<transposition>/<block>" against "mainVoice/linear_<transposition>/<block>"
            const auto rest = name.substr (10);
            const auto linearName = "mainVoice/linear" + rest.substr (rest.find ('_'));
            if (auto l = figures.find (linearName); l != figures.end())
                std::printf ("  %-36s %.6f  linear %.6f  ratio %.2f\n", rest.c_str(), value, l->second,
                             l->second > 0.0 ? value / l->second : 0.0);
        }
    }

private:
    std::map<std::string, double> figures;
};
} // namespace

BENCHMARK_CAPTURE (engine, idle, Load::idle)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (copyAndMixFloor, idle, Load::idle)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (engine, main_sample, Load::mainSample)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (copyAndMixFloor, main_sample, Load::mainSample)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (engine, 8_variations_x_3_slots, Load::allVariations)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (copyAndMixFloor, 8_variations_x_3_slots, Load::allVariations)->Arg (64)->Arg (256);
BENCHMARK_CAPTURE (engine, 8_variations_x_3_slots_own_outputs, Load::allVariations, true)->Arg (64)->Arg (256);
BENCHMARK (notesAndHandOvers)->Iterations (20000);
BENCHMARK (notesEveryBlock)->Arg (64)->Arg (256);

using Quality = dsp::BandLimitedInterpolator::Quality;
BENCHMARK_CAPTURE (mainVoice, linear_minus5, Quality::linear, -5)->Arg (256);
BENCHMARK_CAPTURE (mainVoice, standard_minus5, Quality::standard, -5)->Arg (256);
BENCHMARK_CAPTURE (mainVoice, high_minus5, Quality::high, -5)->Arg (256);
BENCHMARK_CAPTURE (mainVoice, linear_plus7, Quality::linear, 7)->Arg (256);
BENCHMARK_CAPTURE (mainVoice, standard_plus7, Quality::standard, 7)->Arg (256);
BENCHMARK_CAPTURE (mainVoice, high_plus7, Quality::high, 7)->Arg (256);
BENCHMARK_CAPTURE (mainVoice, linear_plus19, Quality::linear, 19)->Arg (256);
BENCHMARK_CAPTURE (mainVoice, standard_plus19, Quality::standard, 19)->Arg (256);
BENCHMARK_CAPTURE (mainVoice, high_plus19, Quality::high, 19)->Arg (256);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
