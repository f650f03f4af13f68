/*
 * Tests the sample store, which loads audio files into the main sample and into variation slots.
 * Each load must reach the engine unconverted, record its path and counts in the parameter tree,
 * and be saved as base64 of little-endian floats. A slot load or clear reaches the engine through
 * a hand-over, which the tests take with takeHandOvers as the next audio block would; after that
 * the slot's play position reads -1. Loads of missing, broken or unknown files must leave the slot
 * and the tree as they were, while a WAV cut short keeps the frames it has.
 */
#include "audiofile/AudioFileDecoder.h"
#include "plugin/PluginProcessor.h"
#include "state/Base64Codec.h"
#include "state/StateIds.h"
#include "support/AudioFixtures.h"
#include "support/PlaybackEngineTestAccess.h"
#include "support/StateRoundTrip.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace marvoli;

namespace
{
// Reads the float at byteOffset. The bytes are copied out with memcpy so no unaligned or
// type-punned access happens, and they are swapped on big-endian machines because the stored
// floats are little-endian.
float floatAt (const juce::MemoryBlock& block, size_t byteOffset)
{
    uint32_t bits;
    std::memcpy (&bits, static_cast<const char*> (block.getData()) + byteOffset, 4);
    bits = juce::ByteOrder::swapIfBigEndian (bits);
    float value;
    std::memcpy (&value, &bits, 4);
    return value;
}

// Returns property names in tree order, so a comparison of two lists also catches reordering.
std::vector<juce::String> propertyNames (const juce::ValueTree& tree)
{
    std::vector<juce::String> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).toString());
    return names;
}

// ASSERT on the first differing sample ends the comparison there instead of reporting every later
// frame.
void expectSameAudio (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " frame " << i;
}

// Looks only in /usr/bin. A program installed anywhere else reads as missing, and the test that
// asks for it is skipped.
bool haveProgram (const char* name)
{
    return juce::File ("/usr/bin").getChildFile (name).existsAsFile();
}
} // namespace

TEST (SampleStore, SlotLoadStoresAudioUnconvertedAndRecordsItInTheTree)
{
    AudioFixtures files;
    const auto audio = AudioFixtures::ramp (2, 1000);
    const auto file = files.writeWav ("take.wav", audio, 48000.0);

    TarnikAudioProcessor p;
    PlaybackEngineTestAccess a (p.getEngine());
    // The file is written at 48000 Hz while the host runs at 44100 Hz. The stored take must keep
    // all 1000 frames rather than be resampled.
    p.prepareToPlay (44100.0, 256); // another host rate: the take stays at its own
    // A position of 300 marks the slot as mid-playback, so the load can be seen to stop it.
    a.slotPosition (2, 1) = 300; // playing

    p.getSampleStore().loadVariationFile (2, 1, file);
    a.takeHandOvers(); // as the next block

    expectSameAudio (a.engine.getSlotSound (2, 1), audio);
    EXPECT_EQ (a.slotPosition (2, 1), -1);

    const auto& state = p.parameters.state;
    EXPECT_EQ (state["variation2slot1FilePath"].toString(), file.getFullPathName());
    EXPECT_EQ ((int) state["variation2_slot1_binary_numCh"], 2);
    EXPECT_EQ ((int) state["variation2_slot1_binary_numSm"], 1000);

    // The tree keeps no text of the take: a save makes it from the audio that plays.
    EXPECT_TRUE (state["variation2_slot1_binary"].isVoid());
    // The saved text has a known length. 2 channels × 1000 frames × 4 bytes = 8000 bytes, and
    // base64 turns each 3 bytes into 4 characters, so ceil(8000 / 3) × 4 = 2667 × 4 = 10668
    // characters.
    const auto text = marvoli::test::savedTree (p)["variation2_slot1_binary"].toString();
    EXPECT_EQ (text.length(), 10668);
    const auto block = Base64Codec::decodeToBlock (text);
    ASSERT_EQ (block.getSize(), 8000u);

    // Frame by frame, channel by channel, little-endian floats.
    EXPECT_EQ (floatAt (block, 0), audio.getSample (0, 0));
    // With two channels the offset is frame × 8 + channel × 4. Frame 999 of channel 1 sits at 999
    // × 8 + 4 = 7996, the last float in the block.
    EXPECT_EQ (floatAt (block, 4), audio.getSample (1, 0));
    EXPECT_EQ (floatAt (block, 8), audio.getSample (0, 1));
    EXPECT_EQ (floatAt (block, 7996), audio.getSample (1, 999));
}

TEST (SampleStore, ClearRemovesExactlyTheSlotsFourPropertiesAndStopsIt)
{
    AudioFixtures files;
    const auto file = files.writeWav ("take.wav", AudioFixtures::ramp (1, 64));

    TarnikAudioProcessor p;
    PlaybackEngineTestAccess a (p.getEngine());
    p.getSampleStore().loadVariationFile (0, 0, file);
    p.getSampleStore().loadVariationFile (0, 1, file);
    a.takeHandOvers(); // a block plays the loads
    // The names are taken after both slots are loaded. The expected list is this one minus the
    // four keys of slot (0, 0).
    auto before = propertyNames (p.parameters.state);

    // Position 12 marks slot (0, 0) as playing, so the clear can be seen to stop it.
    a.slotPosition (0, 0) = 12;
    p.getSampleStore().clearVariationFile (0, 0);
    a.takeHandOvers();

    for (const auto* removed : { "variation0slot0FilePath", "variation0_slot0_binary", "variation0_slot0_binary_numCh",
                                 "variation0_slot0_binary_numSm" })
        before.erase (std::find (before.begin(), before.end(), juce::String (removed)));

    EXPECT_EQ (propertyNames (p.parameters.state), before);
    EXPECT_EQ (a.engine.getSlotSound (0, 0).getNumChannels(), 0);
    EXPECT_EQ (a.engine.getSlotSound (0, 0).getNumSamples(), 0);
    EXPECT_EQ (a.slotPosition (0, 0), -1);
    // Slot (0, 1) belongs to the same variation but keeps its 64 frames, so clearing touches only
    // the named slot.
    EXPECT_EQ (a.engine.getSlotSound (0, 1).getNumSamples(), 64);

    // Clearing an empty slot only stops it.
    a.slotPosition (0, 0) = 5;
    p.getSampleStore().clearVariationFile (0, 0);
    a.takeHandOvers();
    EXPECT_EQ (a.slotPosition (0, 0), -1);
    // Nothing is removed this time, so the property list is unchanged.
    EXPECT_EQ (propertyNames (p.parameters.state), before);
}

TEST (SampleStore, MainSampleLoadKeepsBufferBlockAndCountsTogether)
{
    AudioFixtures files;
    const auto audio = AudioFixtures::ramp (1, 777);
    const auto file = files.writeWav ("main.wav", audio);

    TarnikAudioProcessor p;
    PlaybackEngineTestAccess a (p.getEngine());
    // The main voice is mid-sample at 42.5, and loading a new main sample must leave that position
    // as it is.
    a.mainVoice().position = 42.5;
    p.getSampleStore().loadMainSample (file);

    const auto& state = p.parameters.state;
    EXPECT_EQ ((int) state["mainSampleNumCh"], 1);
    EXPECT_EQ ((int) state["mainSampleNumSamples"], 777);
    EXPECT_TRUE ((bool) state["mainSampleLoaded"]);
    expectSameAudio (a.engine.getMainSample(), audio);
    const auto stored = marvoli::test::savedSoundBytes (p, StateIds::mainSampleBinary);
    // One channel of 777 floats at 4 bytes each. The next check reads the last float at byte 4 ×
    // 776.
    ASSERT_EQ (stored.getSize(), 4u * 777u);
    EXPECT_EQ (floatAt (stored, 4 * 776), audio.getSample (0, 776));
    ASSERT_NE (p.getSampleStore().getMainSampleOverview(), nullptr);
    // The overview must match one computed from the same audio at the default column count.
    EXPECT_EQ (*p.getSampleStore().getMainSampleOverview(),
               WaveformOverview::compute (audio, WaveformOverview::defaultColumns));
    EXPECT_TRUE (a.engine.hasMainSample());
    EXPECT_EQ (a.mainVoice().position, 42.5);
}

TEST (SampleStore, MainSampleFromMissingPathChangesNothingButUnreadableFileMarksItLoaded)
{
    AudioFixtures files;
    TarnikAudioProcessor p;
    PlaybackEngineTestAccess a (p.getEngine());

    // A missing path and a directory are both refused before anything is recorded, so the loaded
    // flag never appears.
    p.getSampleStore().loadMainSample (files.directory().getChildFile ("gone.wav"));
    p.getSampleStore().loadMainSample (files.directory());
    EXPECT_FALSE (p.parameters.state.hasProperty (StateIds::mainSampleLoaded));

    const char garbage[] = "definitely not audio";
    // A file that exists but does not decode sets the loaded flag. It records no counts, no saved
    // audio and no overview, and the engine reports no main sample.
    p.getSampleStore().loadMainSample (files.writeBytes ("noise.wav", garbage, sizeof (garbage)));
    EXPECT_TRUE ((bool) p.parameters.state[StateIds::mainSampleLoaded]);
    EXPECT_FALSE (p.parameters.state.hasProperty (StateIds::mainSampleNumCh));
    EXPECT_EQ (a.engine.getMainSample().getNumSamples(), 0);
    EXPECT_FALSE (marvoli::test::savedTree (p).hasProperty (StateIds::mainSampleBinary));
    EXPECT_EQ (p.getSampleStore().getMainSampleOverview(), nullptr);
    EXPECT_FALSE (a.engine.hasMainSample());
}

TEST (SampleStore, BrokenFilesLeaveTheSlotAsItWas)
{
    AudioFixtures files;
    const auto good = AudioFixtures::ramp (2, 100);

    juce::MemoryBlock wav;
    files.writeWav ("good.wav", good).loadFileAsData (wav);

    // A header that claims about 2 GB of frames in a file that holds not even one.
    juce::MemoryBlock lying (wav);
    // The scan starts at byte 12, past the RIFF header, looking for the data chunk id. The chunk's
    // 4-byte size field at i + 4 is overwritten, and the file is cut to the chunk header plus 6
    // bytes.
    for (size_t i = 12; i + 8 <= lying.getSize(); ++i)
    {
        if (std::memcmp (static_cast<char*> (lying.getData()) + i, "data", 4) == 0)
        {
            const uint32_t huge = juce::ByteOrder::swapIfBigEndian ((uint32_t) 0x7ffffff0);
            std::memcpy (static_cast<char*> (lying.getData()) + i + 4, &huge, 4);
            lying.setSize (i + 8 + 6);
            break;
        }
    }

    // A fixed seed gives the same noise on every run.
    juce::Random random (3);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    // Each case must be refused: a missing file, a directory, empty and truncated files, a lying
    // header, random bytes under four audio extensions, and a valid WAV under an unknown
    // extension.
    const std::pair<const char*, juce::File> cases[] {
        { "missing", files.directory().getChildFile ("missing.wav") },
        { "directory", files.directory() },
        { "empty wav", files.writeBytes ("empty.wav", "", 0) },
        { "wav cut inside its header", files.writeBytes ("cut.wav", wav.getData(), 20) },
        { "wav claiming far more data than it holds",
          files.writeBytes ("lying.wav", lying.getData(), lying.getSize()) },
        { "noise as wav", files.writeBytes ("noise.wav", noise.getData(), noise.getSize()) },
        { "noise as aiff", files.writeBytes ("noise.aiff", noise.getData(), noise.getSize()) },
        { "noise as flac", files.writeBytes ("noise.flac", noise.getData(), noise.getSize()) },
        { "noise as mp3", files.writeBytes ("noise.mp3", noise.getData(), noise.getSize()) },
        { "empty mp3", files.writeBytes ("empty.mp3", "", 0) },
        { "unknown extension", files.writeBytes ("take.xyz", wav.getData(), wav.getSize()) },
    };

    TarnikAudioProcessor p;
    PlaybackEngineTestAccess a (p.getEngine());
    const auto original = files.writeWav ("original.wav", good);
    p.getSampleStore().loadVariationFile (1, 2, original);
    // A deep copy, so later writes to the live tree cannot change the reference.
    const auto stateBefore = p.parameters.state.createCopy();

    for (const auto& [what, file] : cases)
    {
        // Every case targets slot (1, 2), which already holds the good take. A load that went
        // wrong would show as changed audio or changed state.
        p.getSampleStore().loadVariationFile (1, 2, file);
        expectSameAudio (a.engine.getSlotSound (1, 2), good);
        EXPECT_TRUE (p.parameters.state.isEquivalentTo (stateBefore)) << what;
    }
}

TEST (SampleStore, WavWithItsDataCutShortIsStoredAsFarAsItGoes)
{
    AudioFixtures files;
    juce::MemoryBlock wav;
    files.writeWav ("full.wav", AudioFixtures::ramp (1, 1000)).loadFileAsData (wav);
    // The last 2000 bytes are dropped from a file whose header still counts 1000 frames.
    const auto cut = files.writeBytes ("cut.wav", wav.getData(), wav.getSize() - 2000); // 500 frames gone

    TarnikAudioProcessor p;
    PlaybackEngineTestAccess a (p.getEngine());
    p.getSampleStore().loadVariationFile (0, 0, cut);

    // The header still claims 1000 frames; the slot gets the 500 that are there, no silence added.
    const auto& slot = a.engine.getSlotSound (0, 0);
    ASSERT_EQ (slot.getNumSamples(), 500);
    EXPECT_EQ (slot.getSample (0, 499), 499.0f / 65536.0f);
    // The recorded frame count follows what was read (500), not the header's 1000.
    EXPECT_EQ ((int) p.parameters.state[StateIds::slotKeys (0, 0).numSm], 500);
}

TEST (SampleStore, Mp3DecodesToTheOriginalLengthWithTheAudioOnTime)
{
    if (! haveProgram ("lame"))
        GTEST_SKIP() << "lame is not installed";

    // Silence, then a 1 kHz tone from a known frame on: the onset shows any encoder delay.
    constexpr int frames = 88200;
    constexpr int onset = 22050;
    juce::AudioBuffer<float> audio (2, frames);
    audio.clear();
    // The 0.5-radian phase makes the first tone sample 0.5 × sin 0.5 ≈ 0.24. That is above the 0.1
    // threshold used below, so the onset frame is the first loud one.
    for (int i = onset; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (
                c, i,
                0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) (i - onset) / 44100.0f + 0.5f));

    AudioFixtures files;
    const auto wav = files.writeWav ("tone.wav", audio, 44100.0, 16);
    const auto mp3 = files.directory().getChildFile ("tone.mp3");

    juce::ChildProcess lame;
    // Encodes at 192 kbit/s, and the wait gives lame up to 60 seconds to finish.
    ASSERT_TRUE (lame.start (
        juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }));
    lame.waitForProcessToFinish (60000);
    ASSERT_TRUE (mp3.existsAsFile());

    TarnikAudioProcessor p;
    PlaybackEngineTestAccess a (p.getEngine());
    p.getSampleStore().loadVariationFile (0, 0, mp3);

    const auto& slot = a.engine.getSlotSound (0, 0);
    ASSERT_EQ (slot.getNumChannels(), 2);
    // The decoder must give back exactly 88200 frames, with no padding left in.
    EXPECT_EQ (slot.getNumSamples(), frames);

    int firstLoud = -1;
    for (int i = 0; i < slot.getNumSamples() && firstLoud < 0; ++i)
        if (std::abs (slot.getSample (0, i)) > 0.1f)
            firstLoud = i;

    // The first loud frame may land up to 4 frames either side of 22050.
    EXPECT_NEAR (firstLoud, onset, 4);
}
