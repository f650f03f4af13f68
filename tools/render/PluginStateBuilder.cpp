#include "PluginStateBuilder.h"

#include "state/Base64Codec.h"
#include "state/InterleavedSampleBlock.h"
#include "state/StateFormat.h"
#include "state/StateIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace marvoli::render
{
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

void PluginStateBuilder::setMainSample (juce::AudioBuffer<float>&& audio, double rate)
{
    setRate (tree, StateIds::mainSampleRate, rate);
    tree.setProperty (StateIds::mainSampleNumCh, audio.getNumChannels(), nullptr);
    tree.setProperty (StateIds::mainSampleNumSamples, audio.getNumSamples(), nullptr);
    tree.setProperty (StateIds::mainSampleLoaded, true, nullptr);
    // A main sample of the starting state is replaced, not kept as text beside the new one.
    tree.removeProperty (StateIds::mainSampleBinary, nullptr);
    mainSample = std::move (audio);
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
    auto param = tree.getChildWithProperty (StateIds::parameterId, id);
    if (! param.isValid())
    {
        param = juce::ValueTree (StateIds::parameterType);
        param.setProperty (StateIds::parameterId, id, nullptr);
        tree.appendChild (param, nullptr);
    }
    param.setProperty (StateIds::parameterValue, value, nullptr);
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
        if (! child.hasType (StateIds::parameterType))
            continue;
        const auto& value = child.getProperty (StateIds::parameterValue);
        const auto text = value.toString().trim();
        const double number = value.isString() ? text.getDoubleValue() : (double) value;
        if (! std::isfinite (number) || text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf"))
            ids.add (child.getProperty (StateIds::parameterId).toString());
    }
    return ids;
}

namespace
{
/** Three zero bytes: the four characters "AAAA" in the block, found again by their attribute. */
const juce::MemoryBlock standInBytes (3, true);
} // namespace

PluginStateBuilder::Frame PluginStateBuilder::frame() const
{
    Frame f;
    StateFormat::write (tree, StateIds::mainSampleBinary, mainSample ? standInBytes : juce::MemoryBlock(), f.block);
    if (! mainSample)
        return f;

    // The root element's attributes come before everything else, and no attribute value holds an
    // unescaped quote, so the first match is the stand-in.
    const auto needle = " " + StateIds::mainSampleBinary.toString() + "=\"AAAA\"";
    const auto* begin = static_cast<const char*> (f.block.getData());
    const auto* end = begin + f.block.getSize();
    const auto* found = std::search (begin, end, needle.toRawUTF8(), needle.toRawUTF8() + needle.length());
    jassert (found != end);
    f.textStart = (size_t) (found - begin) + (size_t) needle.length() - 5;
    return f;
}

juce::int64 PluginStateBuilder::mainSampleTextLength() const
{
    if (! mainSample)
        return 0;
    const auto bytes = (juce::int64) mainSample->getNumSamples() * mainSample->getNumChannels() * 4;
    return (bytes + 2) / 3 * 4;
}

juce::int64 PluginStateBuilder::blockSize() const
{
    const auto f = frame();
    return (juce::int64) f.block.getSize() + (mainSample ? mainSampleTextLength() - 4 : 0);
}

bool PluginStateBuilder::writeBlock (juce::OutputStream& out)
{
    const auto f = frame();
    const auto* bytes = static_cast<const char*> (f.block.getData());
    if (! mainSample)
        return out.write (bytes, f.block.getSize());

    // The length in the header counts the text between it and the final zero byte.
    const auto total = (juce::int64) f.block.getSize() - 4 + mainSampleTextLength();
    char header[8];
    std::memcpy (header, bytes, 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (total - 9));
    std::memcpy (header + 4, &length, 4);

    bool ok = out.write (header, 8) && out.write (bytes + 8, f.textStart - 8);

    // The sound's frames interleaved as little-endian floats, then Base64, a slice at a time; every
    // slice but the last is a whole number of 3-byte groups, so the slices' texts join up.
    const auto& audio = *mainSample;
    const int channels = audio.getNumChannels(), frames = audio.getNumSamples();
    constexpr int framesPerSlice = 3 * 32768;
    std::vector<float> interleaved ((size_t) framesPerSlice * (size_t) channels);
    std::vector<char> text (Base64Codec::encodedLength (interleaved.size() * 4));
    for (int start = 0; ok && start < frames; start += framesPerSlice)
    {
        const int n = juce::jmin (framesPerSlice, frames - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* source = audio.getReadPointer (ch, start);
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) i * (size_t) channels + (size_t) ch] = source[i];
        }
#if JUCE_BIG_ENDIAN
        for (auto& x : interleaved)
            x = juce::ByteOrder::swap (x);
#endif
        const auto sliceBytes = (size_t) n * (size_t) channels * 4;
        Base64Codec::encode (interleaved.data(), sliceBytes, text.data());
        ok = out.write (text.data(), Base64Codec::encodedLength (sliceBytes));
    }

    ok = ok && out.write (bytes + f.textStart + 4, f.block.getSize() - f.textStart - 4);
    mainSample.reset();
    return ok;
}
} // namespace marvoli::render
