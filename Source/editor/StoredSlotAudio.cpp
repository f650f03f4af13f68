#include "StoredSlotAudio.h"

#include "state/Base64Codec.h"
#include "state/InterleavedSampleBlock.h"
#include "state/StateIds.h"

using namespace marvoli;

StoredSlotAudio StoredSlotAudio::read (const juce::ValueTree& state, int variation, int slot)
{
    const auto& keys = StateIds::slotKeys (variation, slot);
    if (! state.hasProperty (keys.binary))
        return {};

    return { state.getProperty (keys.binary).toString(), state.getProperty (keys.numCh),
             state.getProperty (keys.numSm) };
}

juce::AudioBuffer<float> StoredSlotAudio::decode() const
{
    const auto bytes = Base64Codec::decodeToBlock (base64);
    const auto shape = InterleavedSampleBlock::limitShape (numChannels, numFrames, bytes.getSize());
    return InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), shape);
}
