// The audio thread plays notes while the message thread does everything the editor and the host
// may do meanwhile. A plain build shows that nothing breaks; a thread-sanitizer build shows that no
// state is shared without synchronisation.

#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace marvoli;
using namespace marvoli::test;

TEST (EngineConcurrency, MessageThreadEditsWhileTheAudioThreadPlays)
{
    ProcessorHarness e (128);
    e.access.installMainSample (rampSound (2, 4000));
    for (int v = 0; v < numVariations; ++v)
        e.access.installSlot (v, 0, constantSound (2, 300, 0.1f));

    juce::MemoryBlock saved;
    e.processor.getStateInformation (saved);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> out (2, 128);
            int i = 0;
            while (running.load())
            {
                juce::MidiBuffer midi;
                if (i % 3 == 0)
                    midi.addEvent (noteOn (24 + i % 24), i % 128);
                if (i % 5 == 0)
                    midi.addEvent (noteOff (24 + (i - 5) % 24), 64);
                e.processor.processBlock (out, midi);
                ++i;
                blocks.store (i);
                // About a host's pace.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    const auto until = juce::Time::getMillisecondCounter() + 300;
    for (int i = 0; juce::Time::getMillisecondCounter() < until || blocks.load() < 200; ++i)
    {
        e.processor.getSequencer().setRowEnabled (i % numRows, (i / numRows) % 2 == 0);
        e.setPad (i % numSteps, 1 + i % numVariations);
        if (i % 7 == 0)
            e.processor.rewindPlayback();
        if (i % 11 == 0)
            e.access.installSlot (i % numVariations, 1, constantSound (1, 50 + i % 100, 0.2f));
        if (i % 29 == 0)
            e.processor.setStateInformation (saved.getData(), (int) saved.getSize());
        pumpMessages();
        e.processor.deliverPlaybackNews(); // what an open window's timer does
    }

    running.store (false);
    audio.join();

    // One more note publishes the count whatever the last edit was.
    e.run (128, { { 0, noteOn (24) } });
    e.processor.deliverPlaybackNews();
    EXPECT_EQ (e.playbackIndex(), e.access.engine.getTriggerCount());
}
