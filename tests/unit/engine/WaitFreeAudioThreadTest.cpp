// The audio thread of a fully loaded instrument with every effect wet, a note in every 64-sample
// block, while sounds are loaded, replaced, cleared and restored from two other threads and the
// window opens and closes: that thread allocates, frees, waits on a lock and calls the system not
// once.

#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/NotesAndSounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace marvoli;
using namespace marvoli::test;

#define SKIP_WITHOUT_REALTIME_COUNTING()        \
    if (! ThreadRealtimeCounter::isAvailable()) \
    GTEST_SKIP() << "the sanitizer owns these functions: no counting"

TEST (WaitFreeAudioThread, TheCounterSeesALockAnAllocationAFreeAndASystemCall)
{
    SKIP_WITHOUT_REALTIME_COUNTING();

    // What the audio thread once did on every note: posting a message to the message thread.
    ThreadRealtimeCounter counter;
    {
        std::mutex m;
        const std::lock_guard<std::mutex> held (m);
    }
    void* volatile block = std::malloc (100); // volatile: the compiler may not drop the pair
    std::free (block);
    juce::MessageManager::callAsync ([] {});

    EXPECT_GT (counter.getLockWaits(), 0);
    EXPECT_GT (counter.getAllocations(), 0);
    EXPECT_GT (counter.getFrees(), 0);
    EXPECT_GT (counter.getSystemCalls(), 0) << "the post writes to the message loop's socket";
    pumpMessages();
}

TEST (WaitFreeAudioThread, NotesHandOversRestoresAndTheWindowCostTheAudioThreadNothing)
{
    SKIP_WITHOUT_REALTIME_COUNTING();
    constexpr int block = 64, rounds = 1000;

    // The second sound is at another rate than the session's, so its takes play as session-rate
    // copies handed over beside them.
    AudioFixtures files;
    const juce::File sounds[] { files.writeWav ("a.wav", AudioFixtures::ramp (2, 3000)),
                                files.writeWav ("b.wav", AudioFixtures::ramp (1, 500), 44100.0) };

    TarnikAudioProcessor p;
    auto set = [&p] (const juce::String& id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    for (int v = 0; v < numVariations; ++v)
        for (auto kind :
             { EffectKind::pitch, EffectKind::echo, EffectKind::space, EffectKind::chorus, EffectKind::warmth })
            set (ParameterIDs::effect (v, kind, EffectParam::mix), 50.0f);
    p.getSampleStore().loadMainSample (sounds[0]);
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            p.getSampleStore().loadVariationFile (v, k, sounds[(v + k) % 2]);

    juce::MemoryBlock projects[2];
    p.getStateInformation (projects[0]);
    p.getSampleStore().clearVariationFile (2, 1);
    p.getStateInformation (projects[1]);
    // Variations 2 and 7 play on outputs of their own.
    auto layout = p.getBusesLayout();
    layout.outputBuses.getReference (2) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (7) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, block);

    std::atomic<bool> handOversDone { false };
    std::atomic<long> blocks { 0 };
    long allocations = 0, frees = 0, lockWaits = 0, systemCalls = 0;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> out (p.getTotalNumOutputChannels(), block);
            juce::MidiBuffer midi;
            midi.ensureSize (256);
            const ThreadRealtimeCounter counter;
            for (int i = 0; ! handOversDone.load() || i < 200; ++i)
            {
                midi.clear();
                midi.addEvent (noteOn (24 + i % 24), i % block);
                p.processBlock (out, midi);
                blocks.store (i + 1);
            }
            allocations = counter.getAllocations();
            frees = counter.getFrees();
            lockWaits = counter.getLockWaits();
            systemCalls = counter.getSystemCalls();
        });

    // A host's thread restores projects (it waits for the message loop below to let it in) ...
    std::thread restorer (
        [&]
        {
            for (int i = 0; i < rounds; ++i)
                p.setStateInformation (projects[i % 2].getData(), (int) projects[i % 2].getSize());
        });

    // ... another hands sounds straight to the engine ...
    std::thread handOver (
        [&]
        {
            auto& engine = p.getEngine();
            for (int i = 0; i < rounds; ++i)
            {
                auto sound = constantSound (1 + i % 2, 100 + i % 300, 0.1f);
                if (i % 3 == 2)
                    engine.clearSlot (i % numVariations, i % numSlots);
                else if (i % 7 == 0)
                    engine.installMainSample (sound, i % 2 == 0 ? 44100.0 : 0.0);
                else if (i % 5 == 1)
                {
                    PlaybackEngine::SessionCopy copy { constantSound (1, 110, 0.1f), 48000.0 };
                    engine.installSlot (i % numVariations, i % numSlots, sound, 44100.0, &copy);
                }
                else
                    engine.installSlot (i % numVariations, i % numSlots, sound);
            }
        });

    // ... and the message thread loads, clears, rewinds and opens and closes the window.
    int round = 0;
    std::atomic<bool> othersDone { false };
    std::thread watcher (
        [&]
        {
            restorer.join();
            handOver.join();
            othersDone = true;
        });
    while (! othersDone.load() || round < 50)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (round % 5 == 0 ? p.createEditorIfNeeded() : nullptr);
        p.getSampleStore().loadVariationFile (round % numVariations, 2, sounds[round % 2]);
        if (round % 4 == 0)
            p.getSampleStore().clearVariationFile ((round + 1) % numVariations, 0);
        if (round % 9 == 0)
            p.rewindPlayback();
        p.deliverPlaybackNews();
        runMessageLoopUntil ([] { return false; }, 2);
        editor.reset();
        ++round;
    }
    watcher.join();
    handOversDone = true;
    audio.join();
    pumpMessages();

    EXPECT_GT (blocks.load(), 200);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (lockWaits, 0);
    EXPECT_EQ (systemCalls, 0);
}
