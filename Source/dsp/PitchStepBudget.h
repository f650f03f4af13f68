#pragma once

namespace marvoli::dsp
{

/** How much analysis work the pitch shifters of one engine may do in one audio block.

    A stretcher's analysis step costs far more than the rest of its work, and with eight racks several
    steps can fall into the same short block. The shifters share one budget, counted in steps of a
    small upward shift (a step elsewhere weighs what it costs relative to that): each shifter says
    what it needs on average (its steps' weight over the samples it is given), and a block allows what
    the last block needed and one average step more. A shifter takes its step when the block still
    allows it, when it is the block's first, or when its output would otherwise run short; a step that
    waits is taken in a later block, and the shifter's latency covers the wait, so the output does not
    change.

    Used by the one thread that runs the racks; no allocation. */
class PitchStepBudget
{
public:
    /** Begins a block: it allows what the last one asked for and one of its average steps more. */
    void startBlock() noexcept
    {
        allowed = demandedSteps > 0.0 ? demand + demand / demandedSteps : 1.0;
        demand = 0.0;
        demandedSteps = 0.0;
        taken = 0.0;
    }

    /** Adds what `numSamples` samples of input bring at one step of weight `stepWeight` per
        `stepSpacing` samples. */
    void earn (double numSamples, double stepSpacing, double stepWeight) noexcept
    {
        if (stepSpacing > 0.0)
        {
            demandedSteps += numSamples / stepSpacing;
            demand += numSamples / stepSpacing * stepWeight;
        }
    }

    /** Whether a step of `stepWeight` may be taken now. A step that must be taken (its output would
        run short) is always granted, and counts against the block like any other. */
    bool grant (bool mustStep, double stepWeight) noexcept
    {
        if (! mustStep && taken > 0.0 && taken + stepWeight > allowed)
            return false;

        taken += stepWeight;
        return true;
    }

    void reset() noexcept
    {
        allowed = 1.0;
        demand = demandedSteps = taken = 0.0;
    }

    double getAllowed() const noexcept { return allowed; }
    double getTaken() const noexcept { return taken; }

private:
    double demand = 0.0, demandedSteps = 0.0;
    double allowed = 1.0;
    double taken = 0.0;
};

} // namespace marvoli::dsp
