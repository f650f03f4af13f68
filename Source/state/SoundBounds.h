#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>

/** The limits every sound is held to, whether it comes from an audio file or from a saved project.
    Files and projects arrive from anywhere: these keep a damaged or hostile one from asking for
    more than it holds. */
namespace marvoli::SoundBounds
{
/** The most channels a sound may have. Loading refuses a file with more, and a saved shape with
    more is taken as damaged, so a sound that loads is one that a project can bring back. 64
    covers seventh-order ambisonics, the widest layout anyone records takes in. */
constexpr int maxChannels = 64;

/** Frames are counted in ints. */
constexpr juce::int64 maxFrames = std::numeric_limits<int>::max();

/** Bytes of zero padding a saved shape may ask for beyond twice its data: a restored buffer holds
    at most 2 × its decoded bytes + paddingAllowance bytes of floats. */
constexpr std::size_t paddingAllowance = 64 * 1024;
} // namespace marvoli::SoundBounds
