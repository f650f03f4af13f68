#pragma once

#include "state/SlotsModel.h"

#include <optional>

class TarnikAudioProcessor;

namespace marvoli::editor
{

/** What the variation menus of one window copy and paste: the slots of one variation (file,
    volume, stored audio), taken and put back by the processor's slots model. Each window keeps a
    clipboard of its own, empty when it opens; the window shows the result. Message thread only. */
class VariationClipboard
{
public:
    explicit VariationClipboard (TarnikAudioProcessor&);

    /** For each slot of a variation: whether it holds a take. */
    using SlotFlags = SlotsModel::SlotFlags;

    /** Takes the variation's slots that hold a file; a variation without any leaves the
        clipboard empty. */
    void copy (int variation);

    /** Replaces the variation's slots with the clipboard's, volumes included, and tells which slots
        now hold a take; nothing (and no change) without something copied. */
    std::optional<SlotFlags> paste (int variation);

    /** Empties the variation's slots; their volumes stay. False for a variation that does not exist. */
    bool clear (int variation);

    /** True while something copied can be pasted. */
    bool holdsVariation() const noexcept { return ! copied.isEmpty(); }

private:
    SlotsModel& slots;
    SlotsModel::VariationCopy copied;

    JUCE_DECLARE_NON_COPYABLE (VariationClipboard)
};

} // namespace marvoli::editor
