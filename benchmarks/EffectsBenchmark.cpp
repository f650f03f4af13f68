// Cost of the eight effect racks at 48 kHz stereo, next to a floor: the same library work
// (Rubber Band, reverb, chorus, delay lines, tanh) called directly on the same signals.
// Figures: "load" is CPU seconds per second of audio, "worst" the slowest block's CPU time and
// "worst_wall" its wall-clock time, both as a fraction of the block's duration.

#include "dsp/EffectRack.h"
#include "dsp/TakeTransposer.h"
#include "support/StandaloneParameters.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using marvoli::EffectKind;
using marvoli::EffectParam;
using marvoli::ParameterIDs;
using namespace marvoli::dsp;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numRacks = marvoli::numVariations;
constexpr int signalLength = 2 * 48000;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** What every variation plays: three "slots" (a tone, a buzz and a little noise) summed in stereo. */
juce::AudioBuffer<float> makeVariationSignal (int v)
{
    juce::AudioBuffer<float> b (2, signalLength);
    std::mt19937 random ((unsigned) v + 1);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    const double f1 = 110.0 * (1 + v), f2 = 173.0 + 37.0 * v;
    for (int i = 0; i < signalLength; ++i)
    {
        const auto t = i / sampleRate;
        const auto tone = 0.3 * std::sin (juce::MathConstants<double>::twoPi * f1 * t);
        const auto phase = f2 * t - std::floor (f2 * t);
        const auto buzz = 0.2 * (2.0 * phase - 1.0);
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, (float) (tone + (ch == 0 ? buzz : -buzz)) + noise (random));
    }
    return b;
}

/** The measured figures of a run, kept for the summary printed at the end. */
struct Figures
{
    double load = 0, worst = 0, worstWall = 0, p999 = 0, p99 = 0, median = 0;
};
std::map<std::string, Figures>& results()
{
    static std::map<std::string, Figures> r;
    return r;
}

/** Times one callable per block and reports the figures. */
class BlockTimer
{
public:
    explicit BlockTimer (int blockSize)
        : blockDuration (blockSize / sampleRate)
    {
        blockCpu.reserve (1 << 20);
    }

    template <typename Work>
    void time (Work&& work)
    {
        const auto c0 = threadCpuSeconds();
        const auto w0 = wallSeconds();
        work();
        const auto cpu = threadCpuSeconds() - c0;
        const auto wall = wallSeconds() - w0;
        cpuTotal += cpu;
        if (blockCpu.size() < blockCpu.capacity())
            blockCpu.push_back (cpu);
        if (cpu > worstCpu)
        {
            worstCpu = cpu;
            worstBlock = blocks;
        }
        worstWall = std::max (worstWall, wall);
        ++blocks;
    }

    void report (benchmark::State& state, const std::string& name)
    {
        // On a shared machine single blocks can be descheduled or charged for others' work;
        // the 99.9th percentile shows what the code itself does.
        std::sort (blockCpu.begin(), blockCpu.end());
        auto percentile = [this] (double p)
        { return blockCpu.empty() ? 0.0 : blockCpu[(size_t) (p * (double) (blockCpu.size() - 1))]; };
        Figures f { cpuTotal / (blocks * blockDuration), worstCpu / blockDuration,
                    worstWall / blockDuration,           percentile (0.999) / blockDuration,
                    percentile (0.99) / blockDuration,   percentile (0.5) / blockDuration };
        state.counters["median"] = f.median;
        state.counters["p99"] = f.p99;
        state.counters["p99.9"] = f.p999;
        state.counters["load"] = f.load;
        state.counters["worst"] = f.worst;
        state.counters["worst_wall"] = f.worstWall;
        state.counters["worst_at"] = (double) worstBlock;
        results()[(juce::String (name) + "/" + juce::String (state.range (0))).toStdString()] = f;
    }

private:
    double blockDuration;
    double cpuTotal = 0, worstCpu = 0, worstWall = 0;
    long blocks = 0, worstBlock = 0;
    std::vector<double> blockCpu;
};

/** Which stages a rack set runs (all five by default), and whether the pitch shifters share a step
    budget as the engine's do. */
struct Stages
{
    bool pitch = true, others = true, shareStepBudget = true;
    // The pitch at rest: every rack is given its signal transposed ahead of time, as the engine gives
    // a variation's takes once their transpositions are made, and its shifter stops.
    bool transposedAtRest = false;
};

/** Eight racks bound to the plug-in's parameter values, all five effects wet, pitch +7. */
struct RackSet
{
    explicit RackSet (int blockSize, Stages stages = {})
        : block (blockSize)
    {
        const auto wet = [&stages] (float mix) { return stages.others ? mix : 0.0f; };
        for (int v = 0; v < numRacks; ++v)
        {
            set (v, EffectKind::pitch, EffectParam::attribute, 7.0f);
            set (v, EffectKind::pitch, EffectParam::mix, stages.pitch ? 50.0f : 0.0f);
            set (v, EffectKind::echo, EffectParam::attribute, 200.0f);
            set (v, EffectKind::echo, EffectParam::mix, wet (30.0f));
            set (v, EffectKind::space, EffectParam::attribute, 50.0f);
            set (v, EffectKind::space, EffectParam::mix, wet (30.0f));
            set (v, EffectKind::chorus, EffectParam::attribute, 50.0f);
            set (v, EffectKind::chorus, EffectParam::mix, wet (50.0f));
            set (v, EffectKind::warmth, EffectParam::attribute, 50.0f);
            set (v, EffectKind::warmth, EffectParam::mix, wet (50.0f));

            racks[(size_t) v] = std::make_unique<EffectRack>();
            racks[(size_t) v]->bind (bound.racks[v]);
            // Slots and the shared step budget as the engine gives them: the stretchers' heavy steps
            // fall in different blocks.
            racks[(size_t) v]->prepare ({ sampleRate, (juce::uint32) block, 2 }, v, numRacks,
                                        stages.shareStepBudget ? &stepBudget : nullptr);
            signals[(size_t) v] = makeVariationSignal (v);
            work[(size_t) v].setSize (2, block);
            if (stages.transposedAtRest)
            {
                transposed[(size_t) v] = TakeTransposer::transpose (signals[(size_t) v], sampleRate, 7.0f);
                transposedWork[(size_t) v].setSize (2, block);
            }
        }

        // A second of audio before timing starts, as the floor gets.
        for (int b = 0; b < (int) sampleRate / block; ++b)
            runBlock();
    }

    void set (int v, EffectKind kind, EffectParam which, float value)
    {
        parameters.set (ParameterIDs::effect (v, kind, which), value);
    }

    void runBlock()
    {
        runBlock ([] (int, auto&& rackWork) { rackWork(); });
    }

    /** One block, each rack's share handed to `eachRack (v, work)` to run (and time). */
    template <typename EachRack>
    void runBlock (EachRack&& eachRack)
    {
        stepBudget.startBlock();
        for (int v = 0; v < numRacks; ++v)
        {
            auto& buffer = work[(size_t) v];
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signals[(size_t) v], ch, position, block);
            TransposedSignal shifted;
            if (transposed[(size_t) v].getNumSamples() > 0)
            {
                for (int ch = 0; ch < 2; ++ch)
                    transposedWork[(size_t) v].copyFrom (ch, 0, transposed[(size_t) v], ch, position, block);
                shifted = { &transposedWork[(size_t) v], 7.0f };
            }
            eachRack (v,
                      [&]
                      {
                          racks[(size_t) v]->updateParameters();
                          racks[(size_t) v]->process (buffer, shifted);
                      });
        }
        position = (position + block) % (signalLength - block);
    }

    int block;
    int position = 0;
    marvoli::test::StandaloneParameters parameters;
    marvoli::EngineParameters bound = parameters.bind();
    PitchStepBudget stepBudget;
    std::array<std::unique_ptr<EffectRack>, numRacks> racks;
    std::array<juce::AudioBuffer<float>, numRacks> signals, work, transposed, transposedWork;
};

/** The same work without the rack around it: each library object called directly. */
struct Floor
{
    using Stretcher = RubberBand::RubberBandStretcher;
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    struct Chain
    {
        std::unique_ptr<Stretcher> stretcher;
        juce::dsp::Reverb reverb;
        juce::dsp::Chorus<float> chorus;
        Line lines[2];
        juce::AudioBuffer<float> shifted, dry;
    };

    explicit Floor (int blockSize)
        : block (blockSize)
    {
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) block, 2 };
        for (int v = 0; v < numRacks; ++v)
        {
            auto& c = chains[(size_t) v];
            c.stretcher =
                std::make_unique<Stretcher> ((size_t) sampleRate, 2,
                                             Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth
                                                 | Stretcher::OptionWindowShort | Stretcher::OptionFormantPreserved,
                                             1.0, std::pow (2.0, 7.0 / 12.0));
            c.reverb.prepare (spec);
            juce::Reverb::Parameters p;
            p.roomSize = 0.5f;
            p.damping = 0.5f;
            p.wetLevel = 1.0f;
            p.dryLevel = 0.0f;
            p.width = 1.0f;
            c.reverb.setParameters (p);
            c.chorus.prepare (spec);
            c.chorus.setCentreDelay (12.0f);
            c.chorus.setRate (0.8f);
            c.chorus.setDepth (0.5f);
            c.chorus.setMix (0.5f);
            for (auto& line : c.lines)
            {
                line.prepare ({ sampleRate, (juce::uint32) block, 1 });
                line.setMaximumDelayInSamples (192000);
                line.setDelay (9600.0f);
            }
            c.shifted.setSize (2, 4096);
            c.dry.setSize (2, block);
            signals[(size_t) v] = makeVariationSignal (v);
            work[(size_t) v].setSize (2, block);
        }

        // Same warm-up as the racks get.
        for (int b = 0; b < (int) sampleRate / block; ++b)
            runBlock();
    }

    void runBlock()
    {
        const float feedback = (float) std::pow (10.0, -0.3);
        for (int v = 0; v < numRacks; ++v)
        {
            auto& c = chains[(size_t) v];
            auto& x = work[(size_t) v];
            for (int ch = 0; ch < 2; ++ch)
                x.copyFrom (ch, 0, signals[(size_t) v], ch, position, block);

            // Pitch: the stretcher fed and drained directly, half wet.
            c.stretcher->process (x.getArrayOfReadPointers(), (size_t) block, false);
            const auto got = (int) c.stretcher->retrieve (c.shifted.getArrayOfWritePointers(),
                                                          (size_t) std::min (c.stretcher->available(), block));
            for (int ch = 0; ch < 2; ++ch)
            {
                x.applyGain (ch, 0, block, 0.5f);
                x.addFrom (ch, 0, c.shifted, ch, 0, got, 0.5f);
            }

            // Echo.
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    auto& line = c.lines[ch];
                    const auto in = x.getSample (ch, i);
                    const auto y = line.popSample (0);
                    line.pushSample (0, (in + y) * feedback);
                    x.setSample (ch, i, 0.7f * in + 0.3f * y);
                }

            // Space.
            for (int ch = 0; ch < 2; ++ch)
                c.dry.copyFrom (ch, 0, x, ch, 0, block);
            juce::dsp::AudioBlock<float> audio (x);
            c.reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
            for (int ch = 0; ch < 2; ++ch)
            {
                x.applyGain (ch, 0, block, 0.3f);
                x.addFrom (ch, 0, c.dry, ch, 0, block, 0.7f);
            }

            // Chorus and warmth.
            c.chorus.process (juce::dsp::ProcessContextReplacing<float> (audio));
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* s = x.getWritePointer (ch);
                for (int i = 0; i < block; ++i)
                    s[i] = 0.5f * s[i] + 0.5f * std::tanh (3.0f * s[i]);
            }
        }
        position = (position + block) % (signalLength - block);
    }

    int block;
    int position = 0;
    std::array<Chain, numRacks> chains;
    std::array<juce::AudioBuffer<float>, numRacks> signals, work;
};

/** Times the racks block by block; `beforeBlock (set)` runs untimed ahead of each block. */
template <typename BeforeBlock>
void timeRacks (benchmark::State& state, Stages stages, const char* name, BeforeBlock&& beforeBlock)
{
    RackSet set ((int) state.range (0), stages);
    BlockTimer timer ((int) state.range (0));
    for (auto _ : state)
    {
        beforeBlock (set);
        timer.time ([&] { set.runBlock(); });
    }
    timer.report (state, name);
}

void timeRacks (benchmark::State& state, Stages stages, const char* name)
{
    timeRacks (state, stages, name, [] (RackSet&) {});
}

void effectRacks (benchmark::State& state)
{
    timeRacks (state, {}, "racks");
}

void transposedRacks (benchmark::State& state)
{
    Stages stages;
    stages.transposedAtRest = true;
    timeRacks (state, stages, "racks-transposed");
}

void floorWork (benchmark::State& state)
{
    Floor floor ((int) state.range (0));
    BlockTimer timer ((int) state.range (0));
    for (auto _ : state)
        timer.time ([&] { floor.runBlock(); });
    timer.report (state, "floor");
}

/** A pitch knob that a hand turns across the whole range and back, one step per call. */
struct TurningPitchKnob
{
    float next()
    {
        semitones += step;
        if (semitones > 12.0f || semitones < -12.0f)
        {
            step = -step;
            semitones += 2.0f * step;
        }
        return semitones;
    }

    float semitones = 7.0f, step = 0.37f;
};

/** Rack 0's pitch knob turns every block, across the whole range and back. */
void timeSweep (benchmark::State& state, Stages stages, const char* name)
{
    TurningPitchKnob knob;
    timeRacks (state, stages, name,
               [&knob] (RackSet& set) { set.set (0, EffectKind::pitch, EffectParam::attribute, knob.next()); });
}

void pitchSweep (benchmark::State& state)
{
    timeSweep (state, {}, "sweep");
}
/** The fixed-pitch racks and the sweep, with and without the shared step budget, timed block by block
    in turn: on a machine whose speed drifts from minute to minute all four meet the same drift, so
    their ratios hold where those of separate runs do not. Four sets take turns in the caches, so
    the figures themselves run higher than those of one set. */
void interleavedSweep (benchmark::State& state)
{
    const int block = (int) state.range (0);
    struct Case
    {
        const char* name;
        Stages stages;
        bool sweeps;
        std::unique_ptr<RackSet> set;
        TurningPitchKnob knob;
        std::unique_ptr<BlockTimer> timer;
    };
    std::array<Case, 4> cases { Case { "paired-racks", {}, false }, Case { "paired-sweep", {}, true },
                                Case { "paired-racks-own-steps", { true, true, false }, false },
                                Case { "paired-sweep-own-steps", { true, true, false }, true } };
    for (auto& c : cases)
    {
        c.set = std::make_unique<RackSet> (block, c.stages);
        c.timer = std::make_unique<BlockTimer> (block);
    }

    for (auto _ : state)
        for (auto& c : cases)
        {
            if (c.sweeps)
                c.set->set (0, EffectKind::pitch, EffectParam::attribute, c.knob.next());
            c.timer->time ([&] { c.set->runBlock(); });
        }

    for (auto& c : cases)
        c.timer->report (state, c.name);
}

/** Times `resetStage` run on all eight racks, with a block of sound between two resets. */
template <typename ResetStage>
void timeResets (benchmark::State& state, const char* name, ResetStage&& resetStage)
{
    RackSet set ((int) state.range (0));
    BlockTimer timer ((int) state.range (0));
    for (auto _ : state)
    {
        timer.time (
            [&]
            {
                for (auto& r : set.racks)
                    resetStage (*r);
            });
        state.PauseTiming();
        set.runBlock();
        state.ResumeTiming();
    }
    timer.report (state, name);
}

/** Switching effects off resets all eight racks in one block (argument 0); the stages' shares of that
    work (1 pitch, 2 echo, 3 space, 4 chorus). */
void resetAllRacks (benchmark::State& state)
{
    static const std::array<const char*, 5> names { "reset-8-racks", "reset-8-pitch", "reset-8-echo", "reset-8-space",
                                                    "reset-8-chorus" };
    const auto stage = (size_t) state.range (1);
    timeResets (state, names[stage],
                [stage] (EffectRack& r)
                {
                    switch (stage)
                    {
                        case 1:
                            r.pitch.reset();
                            break;
                        case 2:
                            r.echo.reset();
                            break;
                        case 3:
                            r.space.reset();
                            break;
                        case 4:
                            r.chorus.reset();
                            break;
                        default:
                            r.reset();
                            break;
                    }
                });
}

BENCHMARK (floorWork)->Arg (64)->Arg (256)->MinTime (3.0)->Unit (benchmark::kMicrosecond);
BENCHMARK (effectRacks)->Arg (64)->Arg (256)->MinTime (3.0)->Unit (benchmark::kMicrosecond);
BENCHMARK (transposedRacks)->Arg (64)->Arg (256)->MinTime (3.0)->Unit (benchmark::kMicrosecond);
BENCHMARK (pitchSweep)->Arg (64)->Arg (256)->MinTime (3.0)->Unit (benchmark::kMicrosecond);
BENCHMARK (interleavedSweep)->Arg (64)->MinTime (12.0)->Unit (benchmark::kMicrosecond);
BENCHMARK (resetAllRacks)
    ->ArgsProduct ({ { 64 }, { 0, 1, 2, 3, 4 } })
    ->Iterations (4000)
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("\nCPU per block as a fraction of the block's duration: median / 99th / 99.9th percentile / worst\n");
    for (int block : { 64, 256 })
    {
        auto& r = results();
        const auto key = ("/" + juce::String (block)).toStdString();
        for (const char* name : { "floor", "racks", "racks-transposed", "sweep", "paired-racks", "paired-sweep",
                                  "paired-racks-own-steps", "paired-sweep-own-steps", "reset-8-racks", "reset-8-pitch",
                                  "reset-8-echo", "reset-8-space", "reset-8-chorus" })
            if (r.count (name + key) != 0)
            {
                const auto f = r[name + key];
                std::printf ("%4d %-22s load %.4f   %.3f / %.3f / %.3f / %.3f\n", block, name, f.load, f.median, f.p99,
                             f.p999, f.worst);
            }
        if (r.count ("racks" + key) != 0 && r.count ("floor" + key) != 0)
            std::printf ("%4d racks / floor load ratio %.3f\n", block, r["racks" + key].load / r["floor" + key].load);
        if (r.count ("racks" + key) != 0 && r.count ("sweep" + key) != 0)
            std::printf ("%4d sweep / racks: load ratio %.3f, 99th percentile ratio %.3f\n", block,
                         r["sweep" + key].load / r["racks" + key].load, r["sweep" + key].p99 / r["racks" + key].p99);
        auto ratio = [&] (const char* label, const std::string& sweep, const std::string& racks)
        {
            if (r.count (sweep + key) != 0 && r.count (racks + key) != 0)
                std::printf ("%4d %s, sweep / racks: load ratio %.3f, 99th percentile ratio %.3f\n", block, label,
                             r[sweep + key].load / r[racks + key].load, r[sweep + key].p99 / r[racks + key].p99);
        };
        ratio ("timed in turn", "paired-sweep", "paired-racks");
        ratio ("timed in turn, without the shared budget", "paired-sweep-own-steps", "paired-racks-own-steps");
    }
    return 0;
}
