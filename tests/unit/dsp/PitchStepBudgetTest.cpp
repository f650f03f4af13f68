#include "dsp/FastRubberBandPitchShifter.h"
#include "dsp/PitchFX.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marvoli::dsp;

namespace
{
constexpr int numShifters = 8;

/** Eight shifters run side by side as the engine's racks run them, each on its own sawtooth at its
    own pitch (-12 to +11 semitones), optionally sharing one step budget. */
struct ShifterSet
{
    ShifterSet (int rateToUse, int blockToUse, PitchStepBudget* budgetToShare, float fixedSemitones = NAN)
        : rate (rateToUse),
          block (blockToUse),
          budget (budgetToShare),
          input ((size_t) block),
          left ((size_t) block),
          right ((size_t) block)
    {
        for (int v = 0; v < numShifters; ++v)
        {
            const auto semitones = std::isnan (fixedSemitones) ? -12.0f + 3.3f * (float) v : fixedSemitones;
            shifters.push_back (
                std::make_unique<FastRubberBandPitchShifter> (rate, 2, PitchFX::ratioFor (semitones), v, numShifters));
            shifters.back()->setStepBudget (budget);
            shifters.back()->reset (true);
            outputs.emplace_back();
        }
    }

    void runBlock()
    {
        if (budget != nullptr)
            budget->startBlock();

        for (int v = 0; v < numShifters; ++v)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto cycles = 55.0 * (v + 1) * (double) (position + i) / rate;
                input[(size_t) i] = 0.3f * (float) (2.0 * (cycles - std::floor (cycles)) - 1.0);
            }
            const float* in[] { input.data(), input.data() };
            float* out[] { left.data(), right.data() };
            shifters[(size_t) v]->process (in, out, block);
            outputs[(size_t) v].insert (outputs[(size_t) v].end(), left.begin(), left.end());
        }
        position += block;
    }

    int rate, block;
    PitchStepBudget* budget;
    long position = 0;
    std::vector<float> input, left, right;
    std::vector<std::unique_ptr<FastRubberBandPitchShifter>> shifters;
    std::vector<std::vector<float>> outputs;
};
} // namespace

TEST (PitchStepBudget, ShiftersThatShareABudgetPlayExactlyAsOnTheirOwn)
{
    // Steps that wait for the budget are taken later with the same input, and the latency covers
    // the wait: every sample is the one the shifter gives on its own. The low rates have almost no
    // room in their latency, so there most steps cannot wait.
    const struct
    {
        int rate, block;
    } cases[] { { 48000, 64 }, { 44100, 32 }, { 96000, 128 }, { 48000, 512 }, { 22050, 64 }, { 8000, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.block << "-sample blocks");
        PitchStepBudget budget;
        ShifterSet shared (c.rate, c.block, &budget), alone (c.rate, c.block, nullptr);
        for (int b = 0; b < c.rate / c.block / 2; ++b)
        {
            shared.runBlock();
            alone.runBlock();
        }

        for (int v = 0; v < numShifters; ++v)
        {
            float peak = 0.0f;
            for (size_t i = 0; i < alone.outputs[(size_t) v].size(); ++i)
            {
                ASSERT_EQ (shared.outputs[(size_t) v][i], alone.outputs[(size_t) v][i])
                    << "shifter " << v << ", sample " << i;
                peak = std::max (peak, std::abs (alone.outputs[(size_t) v][i]));
            }
            EXPECT_GT (peak, 0.1f) << "shifter " << v;
        }
    }
}

TEST (PitchStepBudget, NoBlockHoldsMoreStepsThanTheAverageAndOne)
{
    // Eight racks at +7 semitones with 64-sample blocks need about 2.3 steps per block; on their
    // own they put four or five into some blocks. Sharing the budget, no block after the start
    // takes more than it allows (what the last block needed and one step more), so never four.
    PitchStepBudget budget;
    ShifterSet shared (48000, 64, &budget, 7.0f);
    double mostTaken = 0.0;
    for (int b = 0; b < 3 * 48000 / 64; ++b)
    {
        shared.runBlock();
        if (b < 100)
            continue;

        EXPECT_LE (budget.getTaken(), budget.getAllowed() + 1.0e-9) << "block " << b;
        mostTaken = std::max (mostTaken, budget.getTaken());
    }

    // Three steps at +7 weigh about 3.75; a fourth would make 5.
    EXPECT_GT (mostTaken, 3.5);
    EXPECT_LT (mostTaken, 4.5);
}

TEST (PitchStepBudget, NoAllocationWhileStepsWaitAndThePitchTurns)
{
    if (! ThreadAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted under sanitizers";

    PitchStepBudget budget;
    ShifterSet shared (48000, 64, &budget);
    for (auto& output : shared.outputs)
        output.reserve (4000 * 64);

    long allocations = 0;
    float semitones = -12.0f, step = 0.37f;
    for (int b = 0; b < 4000; ++b)
    {
        semitones += step;
        if (std::abs (semitones) > 12.0f)
        {
            step = -step;
            semitones += 2.0f * step;
        }

        ThreadAllocationCounter counter;
        shared.shifters[0]->setPitchRatio (PitchFX::ratioFor (semitones));
        shared.runBlock();
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0);
}
