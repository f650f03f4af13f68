/*
 * Edits a saved plug-in state for a render. fromPluginBlock parses a block into the state tree,
 * the setters change properties and children in that tree, and unusableParts checks the stored
 * sounds and parameters the render did not replace. The replaced main sample is held as audio, not
 * as text: frame serialises the tree with the four characters "AAAA" in its attribute, and
 * writeBlock streams the real Base64 into that place and rewrites the length in the header, so
 * blockSize and writeBlock must follow the same arithmetic. writeBlock releases the audio, so
 * later calls see a state without the main sample's text.
 */
#include "PluginStateBuilder.h"

#include "RenderOptions.h"

#include "engine/Counts.h"
#include "state/Base64Codec.h"
#include "state/InterleavedSampleBlock.h"
#include "state/SoundBounds.h"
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
    // The main sample attribute is named as the binary entry; the root must be the parameters
    // tree, compared ignoring case.
    auto read = StateFormat::read (block.getData(), block.getSize(), StateIds::mainSampleBinary);
    if (! read || ! read->tree.getType().toString().equalsIgnoreCase (StateIds::parameters.toString()))
        return std::nullopt;
    return PluginStateBuilder (read->tree);
}

namespace
{
// A rate of 0 or less removes the key rather than storing it.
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
    // Unlike the main sample, a slot's audio goes straight into the tree as Base64 of its
    // interleaved block.
    const auto data = InterleavedSampleBlock::fromBuffer (audio);
    tree.setProperty (keys.filePath, file.getFullPathName(), nullptr);
    tree.setProperty (keys.binary, Base64Codec::encodeToString (data.getData(), data.getSize()), nullptr);
    tree.setProperty (keys.numCh, audio.getNumChannels(), nullptr);
    tree.setProperty (keys.numSm, audio.getNumSamples(), nullptr);
    setRate (tree, keys.rate, rate);
}

void PluginStateBuilder::setParameter (const juce::String& id, float value)
{
    // An existing entry with this id is reused, so setting a parameter twice never creates a
    // duplicate.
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
    // getChild returns an invalid tree for a step out of range or a missing pattern, so such a pad
    // is ignored silently.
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

namespace
{
/** A count as the state holds it: decimal digits only, within [low, high]. */
std::optional<juce::int64> savedCount (const juce::var& value, juce::int64 low, juce::int64 high)
{
    // Up to 18 digits keeps the value below the int64 limit; signs, spaces and decimals are
    // refused, while "007" reads as 7.
    const auto text = value.toString();
    if (text.isEmpty() || text.length() > 18 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    const auto count = text.getLargeIntValue();
    return count >= low && count <= high ? std::optional (count) : std::nullopt;
}

/** Why the sound stored under these keys cannot be played as it is; nothing when it is whole or
    when there is none (no text and no frames declared). */
std::optional<juce::String> soundProblem (const juce::ValueTree& tree, const juce::Identifier& binary,
                                          const juce::Identifier& numCh, const juce::Identifier& numSm)
{
    const auto& textVar = tree.getProperty (binary);
    // A property that is not a string counts as no text at all.
    const auto* text = textVar.isString() ? textVar.toString().toRawUTF8() : "";
    const auto textLength = std::strlen (text);
    const auto declaredChannels = tree.getProperty (numCh).toString(),
               declaredFrames = tree.getProperty (numSm).toString();
    // Empty or non-numeric counts read as 0 here, so a part with no text and no counts is "no
    // sound" and not a problem.
    if (textLength == 0 && declaredChannels.getLargeIntValue() == 0 && declaredFrames.getLargeIntValue() == 0)
        return std::nullopt;

    const auto channels = savedCount (declaredChannels, 1, SoundBounds::maxChannels);
    if (! channels)
        return "it declares \"" + declaredChannels + "\" channels (1 to " + juce::String (SoundBounds::maxChannels)
               + " can be played)";
    const auto frames = savedCount (declaredFrames, 1, SoundBounds::maxFrames);
    if (! frames)
        return "it declares \"" + declaredFrames + "\" frames (1 to " + juce::String (SoundBounds::maxFrames)
               + " can be played)";
    // Each sample is one 4-byte float.
    const auto bytes = (size_t) (*channels * *frames * 4);
    if (textLength != Base64Codec::encodedLength (bytes))
        return "its audio text holds " + juce::String ((juce::int64) textLength) + " characters where "
               + juce::String (*channels) + " channels of " + juce::String (*frames) + " frames take "
               + juce::String ((juce::int64) Base64Codec::encodedLength (bytes));

    // Slices of whole 4-character groups that decode to whole floats.
    constexpr size_t sliceChars = 4 * 3072, sliceBytes = 3 * 3072;
    std::vector<juce::uint8> scratch (Base64Codec::maxDecodedLength (sliceChars));
    size_t decoded = 0;
    for (size_t at = 0; at < textLength; at += sliceChars)
    {
        const auto chars = std::min (sliceChars, textLength - at);
        const auto got = Base64Codec::decode (text + at, chars, scratch.data());
        // Full slices must yield 9216 bytes and the last one the remainder; any other count from
        // decode is taken as damage.
        const auto wanted = std::min (sliceBytes, bytes - decoded);
        if (got != wanted)
            return "its audio text is not Base64 (damaged within characters " + juce::String ((juce::int64) at) + " to "
                   + juce::String ((juce::int64) (at + chars)) + ")";
        for (size_t i = 0; i + 4 <= got; i += 4)
        {
            float value;
            std::memcpy (&value, scratch.data() + i, 4);
            // The stored floats are little-endian, so on a big-endian host they are swapped before
            // the test.
            if (! std::isfinite (juce::ByteOrder::swapIfBigEndian (value)))
                return juce::String ("its audio holds values that are not finite numbers");
        }
        decoded += got;
    }
    return std::nullopt;
}

juce::String slotName (int variation, int slot)
{
    return "sound of slot " + juce::String (variation + 1) + "." + juce::String (slot + 1);
}
} // namespace

// Every variation and slot is checked, including slots set since the state was read; only the main
// sample is skipped once it has been replaced.
juce::StringArray PluginStateBuilder::unusableParts() const
{
    juce::StringArray parts;
    if (! mainSample)
        if (const auto problem = soundProblem (tree, StateIds::mainSampleBinary, StateIds::mainSampleNumCh,
                                               StateIds::mainSampleNumSamples))
            parts.add ("main sample: " + *problem);
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
        {
            const auto& keys = StateIds::slotKeys (v, k);
            if (const auto problem = soundProblem (tree, keys.binary, keys.numCh, keys.numSm))
                parts.add (slotName (v, k) + ": " + *problem);
        }
    // Only PARAM children are checked, each with the rule that --param applies.
    for (const auto& child : tree)
    {
        if (! child.hasType (StateIds::parameterType))
            continue;
        const auto id = child.getProperty (StateIds::parameterId).toString();
        if (const auto problem = parameterValueProblem (id, child.getProperty (StateIds::parameterValue).toString()))
            parts.add ("parameter " + id + ": " + *problem);
    }
    return parts;
}

namespace
{
/** Three zero bytes: the four characters "AAAA" in the block, found again by their attribute. */
const juce::MemoryBlock standInBytes (3, true);
} // namespace

PluginStateBuilder::Frame PluginStateBuilder::frame() const
{
    Frame f;
    // Three zero bytes encode as "AAAA"; without a replaced sample an empty block is passed for
    // that attribute.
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
    // The needle ends in AAAA followed by a quote, so backing up 5 from its end lands on the first
    // 'A'.
    f.textStart = (size_t) (found - begin) + (size_t) needle.length() - 5;
    return f;
}

juce::int64 PluginStateBuilder::mainSampleTextLength() const
{
    if (! mainSample)
        return 0;
    // Padded Base64 length: one channel of 5 frames is 20 bytes, and (20 + 2) / 3 * 4 gives 28
    // characters.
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
    // The 8 header bytes and the final zero byte are left out: a 100-byte frame with 28 characters
    // of text gives a total of 124 and a length of 115.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (total - 9));
    std::memcpy (header + 4, &length, 4);

    bool ok = out.write (header, 8) && out.write (bytes + 8, f.textStart - 8);

    // The sound's frames interleaved as little-endian floats, then Base64, a slice at a time; every
    // slice but the last is a whole number of 3-byte groups, so the slices' texts join up.
    const auto& audio = *mainSample;
    const int channels = audio.getNumChannels(), frames = audio.getNumSamples();
    // A slice holds 98304 frames, so its bytes (frames × channels × 4) are a multiple of 3.
    constexpr int framesPerSlice = 3 * 32768;
    // The buffers are sized once for a full slice; the shorter last slice uses only their front.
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
    // The audio is let go even when a write failed.
    mainSample.reset();
    return ok;
}
} // namespace marvoli::render
