#include "SavedProject.h"

#include "Base64Codec.h"
#include "InterleavedSampleBlock.h"
#include "StateFormat.h"
#include "StateIds.h"

#include <cmath>

namespace marvoli
{
namespace
{
/** A rate key's value, or 0 (the session's) where it is missing or makes no sense. */
double savedRate (const juce::ValueTree& tree, const juce::Identifier& key)
{
    const double rate = tree.getProperty (key, 0.0);
    return std::isfinite (rate) && rate >= 1000.0 && rate <= 1.0e6 ? rate : 0.0;
}
} // namespace

std::optional<SavedProject> SavedProject::decode (const void* data, size_t sizeInBytes,
                                                  const SlotFileReader& readSlotFile)
{
    auto restored = StateFormat::read (data, sizeInBytes, StateIds::mainSampleBinary);
    if (! restored || ! restored->tree.getType().toString().equalsIgnoreCase (StateIds::parameters.toString()))
        return std::nullopt;

    std::optional<SavedProject> project (std::in_place);
    project->tree = restored->tree;
    const auto& tree = project->tree;
    auto& sounds = project->sounds;

    if (restored->hasAttribute && restored->attributeValue.isNotEmpty())
        project->mainSampleData = Base64Codec::decodeToBlock (restored->attributeValue);

    if (const auto& mainData = project->mainSampleData; ! mainData.isEmpty())
    {
        const auto shape =
            InterleavedSampleBlock::limitShape (tree.getProperty (StateIds::mainSampleNumCh),
                                                tree.getProperty (StateIds::mainSampleNumSamples), mainData.getSize());
        sounds.mainSample = InterleavedSampleBlock::toBuffer (mainData.getData(), mainData.getSize(), shape);
        sounds.mainSampleRate = savedRate (tree, StateIds::mainSampleRate);
    }

    if (tree.hasProperty (StateIds::variationPlaybackIndex))
        sounds.triggerCount = (int) tree.getProperty (StateIds::variationPlaybackIndex);

    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            const auto& keys = StateIds::slotKeys (v, k);
            if (! tree.hasProperty (keys.binary))
                continue;

            const auto path = tree.getProperty (keys.filePath).toString();
            if (juce::File::isAbsolutePath (path) && readSlotFile != nullptr)
            {
                const juce::File file (path);
                juce::AudioBuffer<float> audio;
                double rate = 0.0;
                juce::String base64;
                if (readSlotFile (file, audio, rate, base64))
                {
                    project->slotFiles[v][k] = SlotFile { file, std::move (base64) };
                    sounds.slots[v][k] = std::move (audio);
                    sounds.slotRates[v][k] = rate;
                    continue;
                }
            }

            const auto bytes = Base64Codec::decodeToBlock (tree.getProperty (keys.binary).toString());
            const auto shape = InterleavedSampleBlock::limitShape (tree.getProperty (keys.numCh),
                                                                   tree.getProperty (keys.numSm), bytes.getSize());
            sounds.slots[v][k] = InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), shape);
            sounds.slotRates[v][k] = savedRate (tree, keys.rate);
        }
    }

    return project;
}

} // namespace marvoli
