#include "PreparedSample.h"

#include "AudioFileDecoder.h"
#include "state/Base64Codec.h"
#include "state/InterleavedSampleBlock.h"

namespace marvoli
{
PreparedSample PreparedSample::mainSampleFromAudio (const juce::File& file, juce::AudioBuffer<float>&& audio)
{
    PreparedSample prepared;
    prepared.file = file;
    prepared.interleaved = InterleavedSampleBlock::fromBuffer (audio);
    prepared.overview = WaveformOverview::compute (audio, WaveformOverview::defaultColumns);
    prepared.audio = std::move (audio);
    return prepared;
}

PreparedSample PreparedSample::slotFromAudio (const juce::File& file, juce::AudioBuffer<float>&& audio)
{
    PreparedSample prepared;
    prepared.file = file;
    const auto block = InterleavedSampleBlock::fromBuffer (audio);
    prepared.base64 = Base64Codec::encodeToString (block.getData(), block.getSize());
    prepared.audio = std::move (audio);
    return prepared;
}

std::optional<PreparedSample> PreparedSample::forMainSample (const juce::File& file)
{
    if (auto decoded = AudioFileDecoder::decode (file))
        return mainSampleFromAudio (file, std::move (*decoded));
    return std::nullopt;
}

std::optional<PreparedSample> PreparedSample::forSlot (const juce::File& file)
{
    if (auto decoded = AudioFileDecoder::decode (file))
        return slotFromAudio (file, std::move (*decoded));
    return std::nullopt;
}
} // namespace marvoli
