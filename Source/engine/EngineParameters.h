#pragma once

#include "Counts.h"
#include "dsp/RackParameters.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace marvoli
{

/** A level in decibels as a linear gain: 10^(x / 20) above -100 dB, silence at or below. */
inline float decibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, 0.05f * decibels) : 0.0f;
}

/** A percentage as a factor limited to 0..1. */
inline float percentToFactor (float percent) noexcept
{
    return juce::jlimit (0.0f, 1.0f, percent * 0.01f);
}

/** Switch parameters are floats that count as on from the middle of their range. */
inline bool isSwitchOn (float value) noexcept
{
    return value >= 0.5f;
}

/** A decibel level's gain, recomputed only when the level moves (pow is costly per block and slot). */
struct CachedDecibelGain
{
    float operator() (float decibels) noexcept
    {
        if (decibels != lastDecibels) // true on first use: lastDecibels starts as NaN
        {
            lastDecibels = decibels;
            gain = decibelsToGain (decibels);
        }
        return gain;
    }

    float lastDecibels = std::numeric_limits<float>::quiet_NaN();
    float gain = 0.0f;
};

/** The live values the playback engine reads every block, bound once by the engine's owner (the
    plug-in binds its host parameters), so that the audio thread never builds or searches an ID.
    Levels in decibels, the mix and velocity in percent, the switch as a float. A null pointer reads as its
    fallback. */
struct EngineParameters
{
    const std::atomic<float>* input = nullptr;
    const std::atomic<float>* mix = nullptr;
    const std::atomic<float>* output = nullptr;
    const std::atomic<float>* effectsOn = nullptr;
    const std::atomic<float>* velocity = nullptr; // percent: how far a note's velocity sets its level
    const std::atomic<float>* slotVolume[numVariations][numSlots] {};
    dsp::RackParameters racks[numVariations];

    /** Reads a parameter, or the fallback when it is not bound. */
    static float read (const std::atomic<float>* value, float fallback) noexcept
    {
        return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
    }
};

} // namespace marvoli
