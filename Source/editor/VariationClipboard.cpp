#include "VariationClipboard.h"

#include "plugin/PluginProcessor.h"

namespace marvoli::editor
{

VariationClipboard::VariationClipboard (TarnikAudioProcessor& p)
    : slots (p.getSlots())
{
}

void VariationClipboard::copy (int v)
{
    // A variation that does not exist leaves what was copied before.
    if (juce::isPositiveAndBelow (v, numVariations))
        copied = slots.copyVariation (v);
}

std::optional<VariationClipboard::SlotFlags> VariationClipboard::paste (int v)
{
    return slots.pasteVariation (v, copied);
}

bool VariationClipboard::clear (int v)
{
    return slots.clearVariation (v);
}

} // namespace marvoli::editor
