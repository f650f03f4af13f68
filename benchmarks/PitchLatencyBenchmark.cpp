// How much latency the pitch shifter's stretcher needs, measured on the shifter's own output ring:
// for every rate the plug-in takes and every semitone from -12 to +12, in host blocks of several
// sizes, a shifter alone given a generous latency (a fifth of a second): its "need" is that latency
// minus the fewest samples the ring held beyond what a call returned. Then, at the latency the
// shifter reports for the rate, eight shifters sharing a step budget as the engine runs them, at
// fixed pitches and with a knob turned across the whole range every block: their shortfall (samples
// the stretcher had not delivered in time) must be 0, and "spare" is what they left unused.

#include "dsp/FastRubberBandPitchShifter.h"
#include "dsp/PitchFX.h"
#include "dsp/PitchStepBudget.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using marvoli::dsp::FastRubberBandPitchShifter;
using marvoli::dsp::PitchFX;
using marvoli::dsp::PitchStepBudget;

namespace
{
struct Worst
{
    size_t need = 0;
    size_t shortfall = 0;
    int semitones = 0;
    int block = 0;
    const char* how = "";

    void take (const FastRubberBandPitchShifter& s, int st, int blk, const char* kind)
    {
        const auto latency = s.getLatency();
        const auto used = latency - std::min (latency, s.getLeastHeadroom());
        shortfall += s.getShortfall();
        if (used > need)
        {
            need = used;
            semitones = st;
            block = blk;
            how = kind;
        }
    }
};

/** Plays `seconds` of noise through `count` shifters in host blocks of `block`, a new pitch each
    block from `pitchAt` (semitones). */
template <typename PitchAt>
void play (std::vector<std::unique_ptr<FastRubberBandPitchShifter>>& shifters, PitchStepBudget* budget, int rate,
           int block, double seconds, PitchAt&& pitchAt)
{
    juce::Random random (1234);
    std::vector<float> in ((size_t) block), out0 ((size_t) block), out1 ((size_t) block);
    const float* ins[] { in.data(), in.data() };
    float* outs[] { out0.data(), out1.data() };

    const int total = (int) (seconds * rate);
    for (int done = 0, b = 0; done < total; done += block, ++b)
    {
        for (auto& x : in)
            x = 0.3f * (2.0f * random.nextFloat() - 1.0f);
        if (budget != nullptr)
            budget->startBlock();
        for (auto& s : shifters)
        {
            s->setPitchRatio (PitchFX::ratioFor (pitchAt (b)));
            s->process (ins, outs, block);
        }
    }
}

std::vector<std::unique_ptr<FastRubberBandPitchShifter>> makeShifters (int rate, int count, float semitones,
                                                                       PitchStepBudget* budget, size_t latency = 0)
{
    std::vector<std::unique_ptr<FastRubberBandPitchShifter>> shifters;
    for (int i = 0; i < count; ++i)
    {
        shifters.push_back (
            std::make_unique<FastRubberBandPitchShifter> (rate, 2, PitchFX::ratioFor (semitones), i, count, latency));
        shifters.back()->setStepBudget (budget);
        shifters.back()->reset (true);
    }
    return shifters;
}
} // namespace

int main()
{
    std::printf ("Pitch shifter latency per rate over -12..+12 semitones: what the stretcher needs alone, and\n"
                 "at the latency reported, what eight shifters sharing a step budget leave spare\n");
    std::printf ("%8s %8s %8s %12s %8s %10s  %s\n", "rate", "need", "latency", "latency ms", "spare", "shortfall",
                 "worst case alone");

    for (int rate : { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 })
    {
        Worst alone;
        const auto generous = (size_t) rate / 5;
        for (int block : { 16, 64, 512, 4096 })
        {
            for (int semitones = -12; semitones <= 12; ++semitones)
            {
                auto one = makeShifters (rate, 1, (float) semitones, nullptr, generous);
                play (one, nullptr, rate, block, 0.4, [&] (int) { return (float) semitones; });
                alone.take (*one[0], semitones, block, "alone");
            }
        }

        Worst worst;
        size_t latency = FastRubberBandPitchShifter::settingsFor (rate).latency;

        for (int block : { 32, 64, 512 })
        {
            for (int semitones : { -12, -7, 0, 7, 12 })
            {
                PitchStepBudget budget;
                auto eight = makeShifters (rate, 8, (float) semitones, &budget);
                play (eight, &budget, rate, block, 0.4, [&] (int) { return (float) semitones; });
                for (auto& s : eight)
                    worst.take (*s, semitones, block, "eight sharing a budget");
            }

            // A knob swept across the whole range, a new value every block.
            PitchStepBudget budget;
            auto eight = makeShifters (rate, 8, 12.0f, &budget);
            play (eight, &budget, rate, block, 1.0, [] (int b) { return 12.0f * std::cos ((float) b * 0.05f); });
            for (auto& s : eight)
                worst.take (*s, 99, block, "eight, knob swept every block");
        }

        std::printf ("%8d %8zu %8zu %12.2f %8zu %10zu  %+d st, %d-sample blocks\n", rate, alone.need, latency,
                     1000.0 * (double) latency / rate, latency - std::min (latency, worst.need),
                     worst.shortfall + alone.shortfall, alone.semitones, alone.block);
        std::fflush (stdout);
    }
    return 0;
}
