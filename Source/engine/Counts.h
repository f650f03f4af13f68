#pragma once

namespace marvoli
{

/** The instrument's fixed shape: eight variations of up to three takes (slots) each, and a pattern
    of 32 steps in four rows of eight. */
constexpr int numVariations = 8;
constexpr int numSlots = 3;
constexpr int numSteps = 32;
constexpr int numRows = 4;
constexpr int stepsPerRow = 8;

} // namespace marvoli
