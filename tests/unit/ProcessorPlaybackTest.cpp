// What the plug-in as a whole does with notes: a restored pattern plays, and playback news reaches
// the tree and the window only while the processor lives.

#include "support/MarkedVariations.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr int block = markedBlock;
} // namespace

TEST (ProcessorPlayback, PatternEditsAndRestoredPatternsReachTheNextNote)
{
    Marked<ProcessorHarness> e;
    e.setPad (1, 7);
    EXPECT_EQ (e.playNote(), 6);

    // A saved state whose pattern plays row 3 only, with variation 5 at its first step.
    juce::MemoryBlock saved;
    {
        ProcessorHarness other;
        other.setRows ({ false, false, false, true });
        other.setPad (24, 5);
        other.processor.getStateInformation (saved);
    }
    e.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // The restore brought back the default mix and the saved state's slots, all empty.
    e.set (ParameterIDs::mix, 100.0f);
    for (int v = 0; v < numVariations; ++v)
        e.access.installSlot (v, 0, constantSound (2, 64, Marked<ProcessorHarness>::levelOf (v)));
    EXPECT_EQ (e.playNote(), 4);

    e.setPad (25, 3);
    EXPECT_EQ (e.playNote(), 2);
    EXPECT_FALSE (e.processor.getSequencer().isRowEnabled (0));
    EXPECT_TRUE (e.processor.getSequencer().isRowEnabled (3));

    // An older project's pattern carries no row flags: its first row plays, and only that row.
    {
        ProcessorHarness other;
        other.setPad (8, 5);
        auto pattern = other.processor.parameters.state.getChildWithName (StateIds::sequencerState);
        for (int r = 0; r < numRows; ++r)
            pattern.removeProperty (StateIds::rowEnabled (r), nullptr);
        other.processor.getStateInformation (saved);
    }
    e.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    e.set (ParameterIDs::mix, 100.0f);
    for (int v = 0; v < numVariations; ++v)
        e.access.installSlot (v, 0, constantSound (2, 64, Marked<ProcessorHarness>::levelOf (v)));
    for (int step = 1; step < stepsPerRow; ++step)
        EXPECT_EQ (e.playNote(), step) << "step " << step;
    EXPECT_EQ (e.playNote(), 0) << "back to the first step, not on to the second row";
}

TEST (ProcessorPlayback, NotesReachTheTreeWhenTheWindowAsksOrAProjectIsSaved)
{
    for (bool withEditor : { false, true })
    {
        SCOPED_TRACE (withEditor);
        auto p = std::make_unique<TarnikAudioProcessor>();
        p->prepareToPlay (48000.0, block);
        std::unique_ptr<juce::AudioProcessorEditor> editor (withEditor ? p->createEditorIfNeeded() : nullptr);

        juce::AudioBuffer<float> out (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (noteOn (60), 0);
        p->processBlock (out, midi);
        pumpMessages(); // nothing was posted
        p->deliverPlaybackNews(); // what an open window's timer does
        EXPECT_EQ ((int) p->parameters.state.getProperty (StateIds::variationPlaybackIndex), 1);

        // A save carries the count the notes reached, whether or not anyone asked since.
        midi.addEvent (noteOn (60), 0); // the instrument passes no MIDI on: the note is added again
        p->processBlock (out, midi);
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        EXPECT_EQ ((int) p->parameters.state.getProperty (StateIds::variationPlaybackIndex), 2);

        editor.reset();
        p.reset();
        pumpMessages();
    }
}

namespace
{
/** Marked variations played one after another in one host block: the k-th note plays variation k
    from sample 8k, each take 64 samples of level (k + 1) / 16, over a main sample. */
struct EightNotes : Marked<ProcessorHarness>
{
    EightNotes (juce::AudioChannelSet main, std::initializer_list<int> ownOutputs)
    {
        auto layout = processor.getBusesLayout();
        layout.outputBuses.getReference (0) = main;
        for (int v : ownOutputs)
            layout.outputBuses.getReference (v + 1) = juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
        processor.prepareToPlay (48000.0, block);
        setRows ({ true, false, false, false });
        for (int k = 0; k < numVariations; ++k)
            setPad ((k + 1) % stepsPerRow, k + 1);
        access.installMainSample (constantSound (2, 4 * block, 0.001f));
    }

    juce::AudioBuffer<float> play (int length)
    {
        juce::AudioBuffer<float> out (processor.getTotalNumOutputChannels(), length);
        juce::MidiBuffer midi;
        for (int k = 0; k < numVariations; ++k)
            midi.addEvent (noteOn (24), 8 * k);
        processor.processBlock (out, midi);
        return out;
    }
};
} // namespace

TEST (ProcessorPlayback, EachVariationOutputSwitchedOnCarriesItsVariationAloneAndTheMainOutputTheRest)
{
    struct Case
    {
        const char* name;
        juce::AudioChannelSet main;
        std::initializer_list<int> ownOutputs;
        int hostBlock; // longer than prepared: the engine plays it in pieces
    };
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const Case cases[] {
        { "stereo, none", stereo, {}, block },
        { "stereo, variation 1", stereo, { 0 }, block },
        { "stereo, variations 2, 4, 8", stereo, { 1, 3, 7 }, block },
        { "stereo, all", stereo, { 0, 1, 2, 3, 4, 5, 6, 7 }, block },
        { "mono, variations 3 and 6", mono, { 2, 5 }, block },
        { "stereo, variations 1 and 5, long block", stereo, { 0, 4 }, 2 * block },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int mainChannels = c.main.size();
        EightNotes everythingOnMain (c.main, {});
        const auto reference = everythingOnMain.play (c.hostBlock);

        EightNotes routed (c.main, c.ownOutputs);
        const auto out = routed.play (c.hostBlock);
        ASSERT_EQ (out.getNumChannels(), mainChannels + 2 * (int) c.ownOutputs.size());

        // Each own output: its variation from its note's sample for the take's 64 samples, in both
        // channels (a mono main output's variation too), and nothing else.
        juce::AudioBuffer<float> rest (mainChannels, c.hostBlock);
        for (int ch = 0; ch < mainChannels; ++ch)
            rest.copyFrom (ch, 0, reference, ch, 0, c.hostBlock);
        int channel = mainChannels;
        for (int v : c.ownOutputs)
        {
            for (int ch = 0; ch < 2; ++ch, ++channel)
            {
                for (int i = 0; i < c.hostBlock; ++i)
                {
                    const bool plays = i >= 8 * v && i < 8 * v + 64;
                    ASSERT_NEAR (out.getSample (channel, i), plays ? Marked<ProcessorHarness>::levelOf (v) : 0.0f,
                                 1.0e-6f)
                        << "variation " << v + 1 << " channel " << ch << " sample " << i;
                }
                if (ch < mainChannels)
                    rest.addFrom (ch, 0, out, channel, 0, c.hostBlock, -1.0f);
            }
        }

        // The main output keeps the main sample and every variation not on an output of its own.
        for (int ch = 0; ch < mainChannels; ++ch)
            for (int i = 0; i < c.hostBlock; ++i)
                ASSERT_NEAR (out.getSample (ch, i), rest.getSample (ch, i), 1.0e-6f)
                    << "channel " << ch << " sample " << i;
        EXPECT_GT (out.getMagnitude (0, 0, c.hostBlock), 0.0f);
    }
}

TEST (ProcessorPlayback, AVariationOnItsOwnOutputKeepsTheLevelsAndTheLatencyOfTheMainMix)
{
    // Variation 1 alone through its rack with pitch (so everything waits for the pitch stage), at
    // other mix and output levels and a quieter slot: its own output is the main output it would
    // have made, sample for sample, and the main output keeps the main sample at the same delay.
    auto playWith = [] (bool ownOutput)
    {
        auto e =
            std::make_unique<EightNotes> (juce::AudioChannelSet::stereo(),
                                          ownOutput ? std::initializer_list<int> { 0 } : std::initializer_list<int> {});
        e->set (ParameterIDs::effectsOn, 1.0f);
        e->set (ParameterIDs::effect (0, EffectKind::pitch, EffectParam::mix), 100.0f);
        e->set (ParameterIDs::effect (0, EffectKind::echo, EffectParam::mix), 50.0f);
        e->set (ParameterIDs::mix, 70.0f);
        e->set (ParameterIDs::output, -6.0f);
        e->set (ParameterIDs::slotVolume (0, 0), -3.0f);
        e->processor.prepareToPlay (48000.0, block); // takes the pitch stage's latency at once
        std::vector<juce::AudioBuffer<float>> blocks;
        for (int b = 0; b < 40; ++b)
        {
            juce::AudioBuffer<float> out (e->processor.getTotalNumOutputChannels(), block);
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (noteOn (24), 0);
            e->processor.processBlock (out, midi);
            blocks.push_back (out);
        }
        return std::make_pair (std::move (e), blocks);
    };

    auto [mixed, mixedBlocks] = playWith (false);
    ASSERT_GT (mixed->processor.getLatencySamples(), 0);
    auto [routed, routedBlocks] = playWith (true);
    const int latency = mixed->processor.getLatencySamples();
    EXPECT_EQ (routed->processor.getLatencySamples(), latency);
    const float mainLevel = 0.001f * juce::Decibels::decibelsToGain (-6.0f);

    float loudest = 0.0f;
    for (size_t b = 0; b < mixedBlocks.size(); ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < block; ++i)
            {
                const float mix = mixedBlocks[b].getSample (ch, i);
                const float main = routedBlocks[b].getSample (ch, i);
                const float own = routedBlocks[b].getSample (2 + ch, i);
                // The main output holds the main sample alone, as late as the variation; the
                // variation's output holds the rest of the mix.
                const int t = (int) b * block + i;
                const bool mainPlays = t >= latency && t < latency + 4 * block;
                ASSERT_NEAR (main, mainPlays ? mainLevel : 0.0f, 1.0e-6f) << "sample " << t << " channel " << ch;
                ASSERT_NEAR (own, mix - main, 1.0e-6f) << "sample " << t << " channel " << ch;
                if (t < latency)
                {
                    ASSERT_EQ (own, 0.0f) << "the variation waits for the latency like the main sample";
                }
                loudest = std::max (loudest, std::abs (own));
            }
        }
    }
    EXPECT_GT (loudest, 0.004f) << "the variation sounded on its own output";
}
