// Hosts save and restore on threads of their own, and some wait on their message thread for those
// calls to end: neither call may wait for the message thread in turn.
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/StateRoundTrip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace marvoli;
using marvoli::test::restore;
using marvoli::test::save;

namespace
{
/** A project with sounds, parameters, a pattern and a page, saved on the message thread. */
juce::MemoryBlock projectBytes (const AudioFixtures& files)
{
    TarnikAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.getSampleStore().loadMainSample (files.writeWav ("main.wav", AudioFixtures::ramp (2, 4001)));
    p.getSampleStore().loadVariationFile (0, 0, files.writeWav ("a.wav", AudioFixtures::ramp (1, 700)));
    p.getSampleStore().loadVariationFile (5, 2, files.writeWav ("b.wav", AudioFixtures::ramp (2, 300), 44100.0));
    auto* mix = p.parameters.getParameter (ParameterIDs::mix);
    mix->setValueNotifyingHost (mix->convertTo0to1 (35.0f));
    auto pattern = p.parameters.state.getChildWithName (StateIds::sequencerState);
    pattern.getChild (0).setProperty (StateIds::value, 6, nullptr);
    // The first note after a restore plays the step after the first: its variation holds a take
    // only in the restored pattern.
    pattern.getChild (1).setProperty (StateIds::value, 6, nullptr);
    pattern.setProperty (StateIds::rowEnabled (1), true, nullptr);
    p.parameters.state.setProperty (StateIds::uiPageNum, 1, nullptr);
    return save (p);
}

/** What the instrument plays for a few notes from its first step. */
juce::AudioBuffer<float> playNotes (TarnikAudioProcessor& p)
{
    juce::AudioBuffer<float> out (2, 4096);
    juce::AudioBuffer<float> block (2, 256);
    for (int start = 0; start < out.getNumSamples(); start += 256)
    {
        juce::MidiBuffer midi;
        if (start % 1024 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 24 + start / 1024, (juce::uint8) 100), 3);
        block.clear();
        p.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, 256);
    }
    return out;
}

/** Runs work on another thread while the message thread (this one) waits for it, as a host
    that blocks its message thread on a worker does. A call that needs the message thread would
    never end: after the wait the loop runs, so that such a failure ends the test instead. */
bool finishesWhileMessageThreadWaits (const std::function<void()>& work)
{
    auto done = std::async (std::launch::async, work);
    const bool finished = done.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    marvoli::test::runMessageLoopUntil (
        [&] { return done.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
    return finished;
}
} // namespace

TEST (StateCallsOffMessageThread, RestoreAndSaveFinishWhileTheMessageThreadWaitsAndTakeEffectAtOnce)
{
    AudioFixtures files;
    const auto saved = projectBytes (files);

    // The reference: the same project restored on the message thread.
    TarnikAudioProcessor reference;
    reference.prepareToPlay (48000.0, 256);
    restore (reference, saved);

    TarnikAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::MemoryBlock savedOnHostThread;
    juce::AudioBuffer<float> playedOnHostThread;
    ASSERT_TRUE (finishesWhileMessageThreadWaits (
        [&]
        {
            restore (p, saved);
            savedOnHostThread = save (p);
            // The audio plays the restored project before the message thread has run.
            playedOnHostThread = playNotes (p);
        }));

    EXPECT_EQ (savedOnHostThread, saved);
    const auto expected = playNotes (reference);
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (playedOnHostThread.getSample (c, i), expected.getSample (c, i)) << c << " " << i;

    // When the message thread runs, it catches up: its tree is the restored one, and saves go on
    // as on the instance restored there (both have played the same notes since).
    marvoli::test::runMessageLoopUntil ([&] { return p.parameters.state.hasProperty (StateIds::uiPageNum); }, 5000);
    EXPECT_EQ ((int) p.parameters.state.getProperty (StateIds::uiPageNum), 1);
    EXPECT_EQ ((int) p.getSequencer().getPad (0)[StateIds::value], 6);
    EXPECT_TRUE (p.getSequencer().isRowEnabled (1));
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (ParameterIDs::mix)->load(), 35.0f);
    EXPECT_EQ (save (p), save (reference));
}

TEST (StateCallsOffMessageThread, EachRestoreOnAHostThreadWinsOverTheOneBefore)
{
    // Two restores in a row before the message thread runs: the second is what saves and what the
    // message thread finally holds.
    AudioFixtures files;
    const auto first = projectBytes (files);
    TarnikAudioProcessor empty;
    const auto second = save (empty);

    TarnikAudioProcessor p;
    juce::MemoryBlock afterBoth;
    ASSERT_TRUE (finishesWhileMessageThreadWaits (
        [&]
        {
            restore (p, first);
            restore (p, second);
            afterBoth = save (p);
        }));

    EXPECT_EQ (afterBoth, second);
    marvoli::test::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (save (p), second);
    EXPECT_FALSE (p.getEngine().hasMainSample());
    EXPECT_FALSE (p.parameters.state.hasProperty (StateIds::uiPageNum));
}

TEST (StateCallsOffMessageThread, SavesOnAHostThreadWhileTheWindowThreadEditsAlwaysRestore)
{
    // A host saving in the background while the user edits: every block is a whole state that
    // restores, and the last one, taken after the edits, holds them.
    AudioFixtures files;
    const auto take = files.writeWav ("take.wav", AudioFixtures::ramp (1, 400));
    TarnikAudioProcessor p;
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::vector<juce::MemoryBlock> blocks;
    std::thread saver (
        [&]
        {
            while (! stop.load())
            {
                blocks.push_back (save (p));
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    for (int round = 0; round < 40; ++round)
    {
        p.getSequencer().getPad (round % 32).setProperty (StateIds::value, round % 8 + 1, nullptr);
        p.parameters.state.setProperty (StateIds::uiPageNum, round % 2, nullptr);
        p.getSampleStore().loadVariationFile (round % 8, 0, take);
        if (round % 3 == 0)
            p.getSampleStore().clearVariationFile (round % 8, 0);
        marvoli::test::runMessageLoopUntil ([] { return false; }, 1);
    }
    stop = true;
    saver.join();

    // The take's file goes, so that each block restores from what it stores (a restore reads a file
    // that is still there afresh, which would fill in a block taken halfway through a load).
    const auto lastSaved = save (p);
    take.deleteFile();

    ASSERT_FALSE (blocks.empty());
    TarnikAudioProcessor check;
    for (size_t i = 0; i < blocks.size(); i += juce::jmax ((size_t) 1, blocks.size() / 16))
    {
        restore (check, blocks[i]);
        EXPECT_EQ (save (check), blocks[i]);
    }

    TarnikAudioProcessor last;
    restore (last, lastSaved);
    EXPECT_EQ ((int) last.getSequencer().getPad (7)[StateIds::value], 8);
    EXPECT_EQ (last.getEngine().getSlotSound (6, 0).getNumSamples(), 400);
    EXPECT_EQ (last.getEngine().getSlotSound (7, 0).getNumSamples(), 0);
    EXPECT_EQ (save (last), lastSaved);
}
