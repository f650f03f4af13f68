// How much of the pitch shifter's latency its stretcher needs, measured on the shifter's own output
// ring: for every rate the plug-in takes and every semitone from -12 to +12, host blocks of several
// sizes, one shifter alone and eight sharing a step budget as the engine runs them, and a knob turned
// across the whole range every block. "Need" is the latency minus the fewest samples the ring held
// beyond what a call returned; a shortfall (samples the stretcher had not delivered in time) must
// stay 0.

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
                                                                       PitchStepBudget* budget)
{
    std::vector<std::unique_ptr<FastRubberBandPitchShifter>> shifters;
    for (int i = 0; i < count; ++i)
    {
        shifters.push_back (
            std::make_unique<FastRubberBandPitchShifter> (rate, 2, PitchFX::ratioFor (semitones), i, count));
        shifters.back()->setStepBudget (budget);
        shifters.back()->reset (true);
    }
    return shifters;
}
} // namespace

int main()
{
    std::printf ("Pitch shifter latency: what the stretcher uses of it (need), per rate, over -12..+12 semitones\n");
    std::printf ("%8s %8s %8s %8s %10s  %s\n", "rate", "latency", "need", "spare", "shortfall", "worst case");

    for (int rate : { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 })
    {
        Worst worst;
        size_t latency = 0;

        for (int block : { 16, 64, 256, 512, 1024, 4096 })
        {
            for (int semitones = -12; semitones <= 12; ++semitones)
            {
                auto one = makeShifters (rate, 1, (float) semitones, nullptr);
                latency = one[0]->getLatency();
                play (one, nullptr, rate, block, 0.4, [&] (int) { return (float) semitones; });
                worst.take (*one[0], semitones, block, "alone");
            }
        }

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
            play (eight, &budget, rate, block, 1.0,
                  [] (int b) { return 12.0f * std::cos ((float) b * 0.05f); });
            for (auto& s : eight)
                worst.take (*s, 99, block, "eight, knob swept every block");
        }

        std::printf ("%8d %8zu %8zu %8zu %10zu  %+d st, %d-sample blocks, %s\n", rate, latency, worst.need,
                     latency - worst.need, worst.shortfall, worst.semitones, worst.block, worst.how);
        std::fflush (stdout);
    }
    return 0;
}
