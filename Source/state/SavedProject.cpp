#include "SavedProject.h"

#include "Base64Codec.h"
#include "InterleavedSampleBlock.h"
#include "StateFormat.h"
#include "StateIds.h"

#include <cmath>
#include <cstring>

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

/** True when the buffer's block is the numBytes bytes it was built from: all of them, no padding.
    (Values are copied bit for bit both ways.) */
bool givesBackBytes (const juce::AudioBuffer<float>& audio, size_t numBytes)
{
    return (size_t) audio.getNumChannels() * (size_t) audio.getNumSamples() * 4 == numBytes;
}

/** True when text is exactly the Base64 that encoding bytes (decoded from it) gives: decoding reads
    whole groups of the alphabet, which encode back to themselves, up to the first character
    outside it; so the text is canonical when it has the encoded length and its last group, where
    padding and unused bits are, comes back the same. */
bool isCanonicalText (const juce::String& text, const juce::MemoryBlock& bytes)
{
    const auto length = Base64Codec::encodedLength (bytes.getSize());
    const auto* raw = text.toRawUTF8();
    if (std::strlen (raw) != length)
        return false;
    if (length == 0)
        return true;

    const auto lastGroupBytes = bytes.getSize() - (length / 4 - 1) * 3;
    char lastGroup[4];
    Base64Codec::encode (static_cast<const char*> (bytes.getData()) + bytes.getSize() - lastGroupBytes, lastGroupBytes,
                         lastGroup);
    return std::memcmp (lastGroup, raw + length - 4, 4) == 0;
}
/** The audio of Base64 text whose bytes are exactly those of the saved shape, decoded straight
    into it; nothing where the shape does not hold what the text promises or the text turns out
    to give other bytes. Then the bytes are all the audio holds, and it gives them back. */
std::optional<juce::AudioBuffer<float>> audioOfWholeBlock (std::string_view text, int numChannels, int numFrames)
{
    const auto likelyBytes = Base64Codec::likelyDecodedLength (text.data(), text.size());
    const auto shape = InterleavedSampleBlock::limitShape (numChannels, numFrames, likelyBytes);
    if (likelyBytes == 0 || (size_t) shape.numChannels * (size_t) shape.numFrames * 4 != likelyBytes)
        return std::nullopt;

    std::optional<juce::AudioBuffer<float>> audio (std::in_place, shape.numChannels, shape.numFrames);
    if (! InterleavedSampleBlock::readBase64 (text.data(), text.size(), *audio))
        audio.reset();
    return audio;
}

/** A text as a string, byte for byte. */
juce::String textOf (std::string_view text)
{
    if (text.empty())
        return {};

    juce::String s;
    s.preallocateBytes (text.size() + 1);
    auto* dest = const_cast<char*> (s.toRawUTF8()); // a fresh buffer owned by s alone
    std::memcpy (dest, text.data(), text.size());
    dest[text.size()] = 0;
    return s;
}
} // namespace

std::optional<SavedProject> SavedProject::decode (const void* data, size_t sizeInBytes,
                                                  const SlotFileReader& readSlotFile)
{
    // The main sample's text, hundreds of megabytes for a long one, is read where it lies.
    auto restored =
        StateFormat::read (data, sizeInBytes, StateIds::mainSampleBinary, StateFormat::AttributeText::inPlace);
    if (! restored || ! restored->tree.getType().toString().equalsIgnoreCase (StateIds::parameters.toString()))
        return std::nullopt;

    std::optional<SavedProject> project (std::in_place);
    project->tree = restored->tree;
    const auto& tree = project->tree;
    auto& sounds = project->sounds;

    const auto mainText = restored->attributeText();
    const int mainChannels = tree.getProperty (StateIds::mainSampleNumCh);
    const int mainFrames = tree.getProperty (StateIds::mainSampleNumSamples);
    juce::MemoryBlock mainData; // the main sample's bytes, where they did not go straight into its audio

    if (! mainText.empty())
    {
        sounds.mainSample = audioOfWholeBlock (mainText, mainChannels, mainFrames);
        if (! sounds.mainSample)
            mainData = Base64Codec::decodeToBlock (mainText.data(), mainText.size());
    }

    if (sounds.mainSample || ! mainData.isEmpty())
    {
        if (! sounds.mainSample)
        {
            const auto shape = InterleavedSampleBlock::limitShape (mainChannels, mainFrames, mainData.getSize());
            sounds.mainSample = InterleavedSampleBlock::toBuffer (mainData.getData(), mainData.getSize(), shape);
        }
        sounds.mainSampleRate = savedRate (tree, StateIds::mainSampleRate);

        // A save writes the main sample's text from its block, so only the block's bytes matter.
        project->mainSampleStored = true;
        if (! mainData.isEmpty() && ! givesBackBytes (*sounds.mainSample, mainData.getSize()))
            project->mainSampleVerbatim = std::make_shared<const juce::MemoryBlock> (std::move (mainData));
        if (tree.hasProperty (StateIds::mainSampleBinary))
            project->tree.setProperty (StateIds::mainSampleBinary, juce::var(), nullptr);
    }
    else if (restored->attributeInPlace)
    {
        // A text that gives no bytes stays in the tree as it came, and a save writes it so.
        project->tree.setProperty (StateIds::mainSampleBinary, textOf (mainText), nullptr);
    }

    restored.reset();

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
                if (readSlotFile (file, audio, rate))
                {
                    project->slotFiles[v][k] = SlotFile { file };
                    sounds.takes[v][k].audio = std::move (audio);
                    sounds.takes[v][k].rate = rate;
                    continue;
                }
            }

            const auto text = tree.getProperty (keys.binary).toString();
            const auto bytes = Base64Codec::decodeToBlock (text);
            const auto shape = InterleavedSampleBlock::limitShape (tree.getProperty (keys.numCh),
                                                                   tree.getProperty (keys.numSm), bytes.getSize());
            sounds.takes[v][k].audio = InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), shape);
            sounds.takes[v][k].rate = savedRate (tree, keys.rate);

            if (givesBackBytes (*sounds.takes[v][k].audio, bytes.getSize()) && isCanonicalText (text, bytes))
                project->tree.setProperty (keys.binary, juce::var(), nullptr);
        }
    }

    return project;
}

} // namespace marvoli
