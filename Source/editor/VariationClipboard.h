#pragma once

#include "state/Parameters.h"
#include "state/SlotSounds.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

class TarnikAudioProcessor;

namespace marvoli::editor
{

/** What the variation menus of one window copy and paste: the slots of one variation (file,
    volume, stored audio). It works on the processor's slots and parameters alone; the window shows
    the result. Message thread only. */
class VariationClipboard
{
public:
    explicit VariationClipboard (TarnikAudioProcessor&);

    /** For each slot of a variation: whether it holds a take. */
    using SlotFlags = std::array<bool, marvoli::numSlots>;

    /** Takes the variation's slots that hold a file; a variation without any leaves the
        clipboard empty. */
    void copy (int variation);

    /** Replaces the variation's slots with the clipboard's, volumes included, and tells which slots
        now hold a take; nothing (and no change) without something copied. */
    std::optional<SlotFlags> paste (int variation);

    /** Empties the variation's slots; their volumes stay. False for a variation that does not exist. */
    bool clear (int variation);

    /** True while something copied can be pasted. */
    bool holdsVariation() const noexcept { return valid; }

    /** Whether the state names a file for slot k of variation v: the rule for "holds a take". */
    static bool slotHoldsFile (const juce::ValueTree& state, int variation, int slot);

private:
    struct CopiedSlot
    {
        bool held = false;
        juce::File file;
        float volume = 0.0f;
        StoredTake storedAudio;
    };

    TarnikAudioProcessor& processor;
    std::array<CopiedSlot, marvoli::numSlots> slots;
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE (VariationClipboard)
};

} // namespace marvoli::editor
