#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace marvoli::render
{
/** Edits a Marvoli saved state as the plug-in itself would have written it: its state tree
    with parameter values in the "PARAM" entries, the pattern in "SequencerState", each take as
    its path and Base64 audio, and the main sample as the "mainSampleBinary" attribute. */
class PluginStateBuilder
{
public:
    /** Starts from a plug-in block; nothing when it is not a state of this plug-in. */
    static std::optional<PluginStateBuilder> fromPluginBlock (const juce::MemoryBlock& block);

    /** A sound with the rate it was recorded at (0 leaves the rate out: the session's). */
    void setMainSample (const juce::AudioBuffer<float>& audio, double rate);
    void setSlot (int variation, int slot, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate);
    void setParameter (const juce::String& id, float value);
    void setPad (int step, int variation);
    void setRowEnabled (int row, bool enabled);

    /** The IDs of parameters whose value is NaN or infinite: the plug-in would play them as they
        are and fill the file with NaN. */
    juce::StringArray nonFiniteParameters() const;

    /** The plug-in block of the edited state. */
    juce::MemoryBlock build() const;

private:
    explicit PluginStateBuilder (juce::ValueTree stateTree)
        : tree (std::move (stateTree))
    {
    }

    juce::ValueTree tree;
    std::optional<juce::MemoryBlock> mainSampleData; // set when the main sample is replaced
};
} // namespace marvoli::render
