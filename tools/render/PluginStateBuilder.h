#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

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

    /** A sound with the rate it was recorded at (0 leaves the rate out: the session's). The
        builder keeps the main sample's audio until the block is written, and writes its text a
        piece at a time: the block of a long sound is never whole in memory. */
    void setMainSample (juce::AudioBuffer<float>&& audio, double rate);
    void setSlot (int variation, int slot, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate);
    void setParameter (const juce::String& id, float value);
    void setPad (int step, int variation);
    void setRowEnabled (int row, bool enabled);

    /** The IDs of parameters whose value is NaN or infinite: the plug-in would play them as they
        are and fill the file with NaN. */
    juce::StringArray nonFiniteParameters() const;

    /** The size in bytes of the block that writeBlock writes. */
    juce::int64 blockSize() const;

    /** Writes the plug-in block of the edited state and lets the main sample's audio go.
        False when a write failed. */
    bool writeBlock (juce::OutputStream& out);

private:
    explicit PluginStateBuilder (juce::ValueTree stateTree)
        : tree (std::move (stateTree))
    {
    }

    /** The block of the tree with a four-character stand-in where the main sample's text goes. */
    struct Frame
    {
        juce::MemoryBlock block;
        size_t textStart = 0; // where the stand-in starts
    };
    Frame frame() const;
    juce::int64 mainSampleTextLength() const;

    juce::ValueTree tree;
    std::optional<juce::AudioBuffer<float>> mainSample; // set when the main sample is replaced
};
} // namespace marvoli::render
