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

    /** What of the state the plug-in would take without a word but could not play as it is, one
        entry per part ("main sample: ...", "sound of slot 2.1: ...", "parameter mix: ..."): a
        sound whose counts are out of range or whose audio text is not exactly the Base64 of
        the frames it declares, or holds values that are not finite numbers; a parameter value
        that --param would refuse. Parts replaced since the state was read are not looked at
        again. Reads each sound's text a slice at a time. */
    juce::StringArray unusableParts() const;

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
