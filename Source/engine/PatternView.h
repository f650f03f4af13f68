#pragma once

#include "Counts.h"

#include <atomic>

namespace marvoli
{

/** The audio thread's copy of the step pattern: the row switches, the number of pads and each pad's
    variation number, held in atomics. Whoever owns the pattern writes it here from its own thread
    (the plug-in mirrors its state tree into it); the audio thread only reads. */
class PatternView
{
public:
    // Writers (one thread at a time, never the audio thread).
    void setNumSteps (int count) noexcept;
    void setRowEnabled (int row, bool enabled) noexcept;
    void setPadValue (int step, int value) noexcept;

    // Readers (any thread).
    int getNumSteps() const noexcept { return numStepsInPattern.load (std::memory_order_relaxed); }
    bool isRowEnabled (int row) const noexcept;
    /** The pad's value (normally 1..8), or 0 for a step outside the pattern. */
    int getPadValue (int step) const noexcept;

private:
    std::atomic<int> numStepsInPattern { 0 };
    std::atomic<bool> rowEnabled[numRows] {};
    std::atomic<int> padValues[numSteps] {};
};

} // namespace marvoli
