#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What a render will need against what the machine can give, known before anything is decoded:
    a sound too large for the machine is refused with a message, not met by the system's
    out-of-memory killer halfway through. */
namespace marvoli::render::MemoryBudget
{
/** Bytes of floats the sound file decodes to, from its header (and, for an uncompressed file,
    its size on disk, whichever claims more), without decoding it. Nothing when no format reads it. */
std::optional<juce::int64> decodedBytes (const juce::File& sound);

/** The frames the sound's header claims, or nothing when no format reads it. */
std::optional<juce::int64> claimedFrames (const juce::File& sound);

/** Bytes this process may still take: the least of the memory the system has available, what the
    control group allows beyond what it uses, and the address-space limit beyond what is mapped.
    When bound is given it receives which of them it is, for messages ("this machine has 900 MB
    available", "the address-space limit (ulimit -v) leaves 4 MB"). */
juce::int64 availableBytes (juce::String* bound = nullptr);

/** Megabytes, as messages give them. */
juce::String megabytes (juce::int64 bytes);
} // namespace marvoli::render::MemoryBudget
