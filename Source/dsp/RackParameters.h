#pragma once

#include <atomic>

namespace marvoli::dsp
{

/** The live values one effect rack reads every block, bound once by whoever owns them (the plug-in
    binds its host parameters; a test or a tool may own plain atomics). Amounts and mixes are in
    their display units: semitones, milliseconds, percent. A null value leaves its stage as it was. */
struct RackParameters
{
    struct Stage
    {
        const std::atomic<float>* amount = nullptr;
        const std::atomic<float>* mix = nullptr;
    };

    Stage pitch, echo, space, chorus, warmth;

    bool isComplete() const noexcept
    {
        for (const auto* stage : { &pitch, &echo, &space, &chorus, &warmth })
            if (stage->amount == nullptr || stage->mix == nullptr)
                return false;
        return true;
    }
};

} // namespace marvoli::dsp
