#pragma once

#include "state/Parameters.h"
#include "state/SlotSounds.h"

#include <juce_core/juce_core.h>

#include <array>

class TarnikAudioProcessor;

namespace marvoli::editor
{

/** What one variation's three slots hold at a moment: each take's path, stored audio and rate, and
    each slot's volume. Taken before and after an edit of the slots (a load, a clear, a paste, a
    removal) so that the edit can be undone and redone. The audio is the engine's own, shared
    rather than copied. Message thread only. */
struct VariationTakes
{
    struct Take
    {
        juce::String path; // empty: the slot holds no take
        StoredTake audio;
        float volume = 0.0f; // normalised

        bool holdsTake() const noexcept { return path.isNotEmpty(); }
        bool sameAs (const Take& other) const noexcept;
    };

    int variation = 0;
    std::array<Take, marvoli::numSlots> takes;

    /** The slots of variation v as the processor holds them now. */
    static VariationTakes capture (TarnikAudioProcessor&, int variation);

    /** Puts these takes back into the processor's slots, touching only the slots that differ:
        a take is installed from its stored audio (its file is not read again), an empty slot is
        cleared, and the volumes are set. */
    void install (TarnikAudioProcessor&) const;

    bool operator== (const VariationTakes& other) const noexcept;

    /** Bytes the takes' stored audio and paths take up: once the slots hold other takes, the
        undo history is what keeps them (its budget counts them all). */
    size_t heldBytes() const noexcept;
};

} // namespace marvoli::editor
