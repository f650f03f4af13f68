#include "PluginStateBuilder.h"

#include "state/Base64Codec.h"
#include "state/InterleavedSampleBlock.h"
#include "state/StateFormat.h"
#include "state/StateIds.h"

#include <cmath>

namespace marvoli::render
{
namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier paramId { "id" };
const juce::Identifier paramValue { "value" };
} // namespace

std::optional<PluginStateBuilder> PluginStateBuilder::fromPluginBlock (const juce::MemoryBlock& block)
{
    auto read = StateFormat::read (block.getData(), block.getSize(), StateIds::mainSampleBinary);
    if (! read || ! read->tree.getType().toString().equalsIgnoreCase (StateIds::parameters.toString()))
        return std::nullopt;
    return PluginStateBuilder (read->tree);
}

namespace
{
void setRate (juce::ValueTree& tree, const juce::Identifier& key, double rate)
{
    if (rate > 0.0)
        tree.setProperty (key, rate, nullptr);
    else
        tree.removeProperty (key, nullptr);
}
} // namespace

void PluginStateBuilder::setMainSample (const juce::AudioBuffer<float>& audio, double rate)
{
    setRate (tree, StateIds::mainSampleRate, rate);
    tree.setProperty (StateIds::mainSampleNumCh, audio.getNumChannels(), nullptr);
    tree.setProperty (StateIds::mainSampleNumSamples, audio.getNumSamples(), nullptr);
    tree.setProperty (StateIds::mainSampleLoaded, true, nullptr);
    mainSampleData = InterleavedSampleBlock::fromBuffer (audio);
}

void PluginStateBuilder::setSlot (int variation, int slot, const juce::File& file,
                                  const juce::AudioBuffer<float>& audio, double rate)
{
    const auto& keys = StateIds::slotKeys (variation, slot);
    const auto data = InterleavedSampleBlock::fromBuffer (audio);
    tree.setProperty (keys.filePath, file.getFullPathName(), nullptr);
    tree.setProperty (keys.binary, Base64Codec::encodeToString (data.getData(), data.getSize()), nullptr);
    tree.setProperty (keys.numCh, audio.getNumChannels(), nullptr);
    tree.setProperty (keys.numSm, audio.getNumSamples(), nullptr);
    setRate (tree, keys.rate, rate);
}

void PluginStateBuilder::setParameter (const juce::String& id, float value)
{
    auto param = tree.getChildWithProperty (paramId, id);
    if (! param.isValid())
    {
        param = juce::ValueTree (paramType);
        param.setProperty (paramId, id, nullptr);
        tree.appendChild (param, nullptr);
    }
    param.setProperty (paramValue, value, nullptr);
}

void PluginStateBuilder::setPad (int step, int variation)
{
    auto pattern = tree.getChildWithName (StateIds::sequencerState);
    auto pad = pattern.getChild (step);
    if (pad.isValid())
        pad.setProperty (StateIds::value, variation, nullptr);
}

void PluginStateBuilder::setRowEnabled (int row, bool enabled)
{
    auto pattern = tree.getChildWithName (StateIds::sequencerState);
    if (pattern.isValid())
        pattern.setProperty (StateIds::rowEnabled (row), enabled, nullptr);
}

juce::StringArray PluginStateBuilder::nonFiniteParameters() const
{
    juce::StringArray ids;
    for (const auto& child : tree)
    {
        if (! child.hasType (paramType))
            continue;
        const auto& value = child.getProperty (paramValue);
        const auto text = value.toString().trim();
        const double number = value.isString() ? text.getDoubleValue() : (double) value;
        if (! std::isfinite (number) || text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf"))
            ids.add (child.getProperty (paramId).toString());
    }
    return ids;
}

juce::MemoryBlock PluginStateBuilder::build() const
{
    juce::MemoryBlock block;
    StateFormat::write (tree, StateIds::mainSampleBinary, mainSampleData.value_or (juce::MemoryBlock()), block);
    return block;
}
} // namespace marvoli::render
