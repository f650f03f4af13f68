#pragma once

#include <cmath>

namespace marvoli
{

/** The level a note's velocity gives the sounds it starts, as a linear gain.

    The curve is the square law over a floor of -40 dB:
        gain = floor + (1 - floor) * (velocity / 127)^2,  floor = 0.01
    which gives 0 dB at 127, -4 dB at 100, -11.7 dB at 64, -22.8 dB at 32 and -40 dB at 1. Heard
    loudness grows about as the 0.6th power of the amplitude, so the square law makes loudness
    follow velocity nearly in proportion (as velocity^1.2): the middle of the keyboard's range is a
    usable middle level and soft notes are clearly softer. The square law alone would put velocity
    1 at -84 dB, as good as silent; the floor keeps the softest note audible.

    `amountPercent` (the "velocity" parameter, 0-100) scales the curve's decibels, so that the
    range grows evenly with it: at 50 % velocity 1 is -20 dB and 64 is -5.8 dB; at 100 % the
    whole curve. At 0 every velocity gives exactly 1, and velocity 127 gives exactly 1 at any
    amount. Arguments out of range are limited to 1-127 and 0-100. */
inline float velocityGain (int velocity, float amountPercent) noexcept
{
    if (! (amountPercent > 0.0f)) // also NaN
        return 1.0f;

    constexpr float floorGain = 0.01f;
    const int v = velocity < 1 ? 1 : (velocity > 127 ? 127 : velocity);
    const float x = (float) v / 127.0f;
    const float curve = 1.0f - (1.0f - floorGain) * (1.0f - x * x); // exactly 1 at 127
    return amountPercent >= 100.0f ? curve : std::pow (curve, amountPercent * 0.01f);
}

} // namespace marvoli
