#pragma once

#include "state/Parameters.h"
#include "support/NotesAndSounds.h"

#include <cmath>

namespace marvoli::test
{

constexpr int markedBlock = 256;

/** Every variation's first slot holds a short stereo take of level (v + 1) / 16, so the level heard
    at the note's first sample names the variation that played. */
template <typename Harness>
struct Marked : Harness
{
    Marked()
    {
        this->set (ParameterIDs::mix, 100.0f);
        for (int v = 0; v < numVariations; ++v)
            this->access.installSlot (v, 0, constantSound (2, 64, levelOf (v)));
    }

    static float levelOf (int v) { return (float) (v + 1) / 16.0f; }

    /** Plays one note at the start of a block; returns the variation heard (0-based), -1 for none. */
    int playNote (int note = 60)
    {
        const auto out = this->run (markedBlock, { { 0, noteOn (note) } });
        return (int) std::lround (out.getSample (0, 0) * 16.0f) - 1;
    }
};

} // namespace marvoli::test
