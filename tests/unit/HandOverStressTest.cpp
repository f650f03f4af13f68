/*
 * Runs processBlock on its own thread, with a changing note each block, while the main thread
 * replaces the main sample, loads and clears slot files and restores whole saved states 300 times.
 * It then expects every output sample and every sound read to be finite, and at least one block to
 * have run. touchEverySound reads the sounds through readAsABlock, so it sees them as a block
 * would. The two states come from a separate processor, so restores switch between two different
 * projects.
 */
#include "plugin/PluginProcessor.h"
#include "support/AudioFixtures.h"
#include "support/PlaybackEngineTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** Reads every sound the way the playback engine does, within a block. */
float touchEverySound (marvoli::PlaybackEngineTestAccess& a)
{
    // Every read value is added in, so one non-finite sample or state read makes the sum
    // non-finite, and the audio thread checks for that.
    float sum = 0.0f;

    // Only the first and last sample of each channel are read; the sample-count check keeps an
    // empty buffer from being indexed.
    if (auto* main = a.mainVoice().source)
        for (int c = 0; c < main->getNumChannels(); ++c)
            if (main->getNumSamples() > 0)
                sum += main->getSample (c, 0) + main->getSample (c, main->getNumSamples() - 1);

    for (int v = 0; v < marvoli::numVariations; ++v)
    {
        for (int k = 0; k < marvoli::numSlots; ++k)
        {
            // A slot with no sound gives null and is skipped.
            const auto* sound = a.blockSound (v, k);
            if (sound == nullptr)
                continue;
            const auto& slot = *sound;
            for (int c = 0; c < slot.getNumChannels(); ++c)
                if (slot.getNumSamples() > 0)
                    sum += slot.getSample (c, slot.getNumSamples() / 2);
        }
    }

    // Engine state is read too (the current step, row 0's flag and the trigger count's parity), so
    // replacing states is exercised against those reads as well as against the buffers.
    sum += (float) a.engine.getCurrentStep() + (a.engine.isRowEnabled (0) ? 1.0f : 0.0f);
    sum += (float) (a.engine.getTriggerCount() & 1);
    return sum;
}
} // namespace

TEST (HandOverStress, AudioKeepsRunningWhileSoundsAndStatesAreReplaced)
{
    AudioFixtures files;
    const juce::File sounds[] {
        files.writeWav ("mono.wav", AudioFixtures::ramp (1, 4000)),
        files.writeWav ("stereo.wav", AudioFixtures::ramp (2, 2500)),
        files.writeWav ("short.wav", AudioFixtures::ramp (2, 3)),
    };

    // Two saved projects to alternate between.
    juce::MemoryBlock states[2];
    {
        // states[0] holds the mono main sample with slots (0, 0) and (5, 2) filled; states[1]
        // swaps in the stereo main sample, empties (0, 0) and fills (2, 1).
        TarnikAudioProcessor maker;
        maker.getSampleStore().loadMainSample (sounds[0]);
        maker.getSampleStore().loadVariationFile (0, 0, sounds[1]);
        maker.getSampleStore().loadVariationFile (5, 2, sounds[2]);
        maker.getStateInformation (states[0]);
        maker.getSampleStore().loadMainSample (sounds[1]);
        maker.getSampleStore().clearVariationFile (0, 0);
        maker.getSampleStore().loadVariationFile (2, 1, sounds[0]);
        maker.getStateInformation (states[1]);
    }

    TarnikAudioProcessor p;
    marvoli::PlaybackEngineTestAccess access (p.getEngine());
    // The thread's 2 x 128 buffer matches this preparation.
    p.prepareToPlay (48000.0, 128);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            int note = 0;

            while (! stop.load())
            {
                midi.clear();
                ++note;
                // Notes cycle through 24 to 47 at position note % 128, inside the 128-sample
                // block; the note-off at 100 is for a different note, (note + 11) % 24 above 24.
                midi.addEvent (juce::MidiMessage::noteOn (1, 24 + note % 24, (juce::uint8) 100), note % 128);
                midi.addEvent (juce::MidiMessage::noteOff (1, 24 + ((note + 11) % 24)), 100);

                p.processBlock (buffer, midi);
                const float touched = access.readAsABlock ([&] { return touchEverySound (access); });

                bool finite = std::isfinite (touched);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        finite = finite && std::isfinite (buffer.getSample (c, i));

                // allFinite is only ever cleared, so one bad block fails the test.
                if (! finite)
                    allFinite = false;

                ++blocks;
            }
        });

    // A fixed seed makes each run replace the same targets in the same order.
    juce::Random random (11);
    for (int round = 0; round < 300; ++round)
    {
        const int v = random.nextInt (8);
        const int k = random.nextInt (3);

        // Rounds 3 and 4 of every five both restore a state, so restores make up two rounds in
        // five.
        switch (round % 5)
        {
            case 0:
                p.getSampleStore().loadMainSample (sounds[random.nextInt (3)]);
                break;
            case 1:
                p.getSampleStore().loadVariationFile (v, k, sounds[random.nextInt (3)]);
                break;
            case 2:
                p.getSampleStore().clearVariationFile (v, k);
                break;
            default:
            {
                const auto& state = states[random.nextInt (2)];
                p.setStateInformation (state.getData(), (int) state.getSize());
                break;
            }
        }
    }

    // The audio thread is joined before the flags are read, so its last block is counted.
    stop = true;
    audio.join();

    EXPECT_TRUE (allFinite.load());
    EXPECT_GT (blocks.load(), 0);
}
