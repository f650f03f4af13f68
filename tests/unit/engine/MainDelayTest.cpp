/*
 * Checks that the main sample and a variation played through the pitch stage come out delayed by
 * the engine's pitch latency, and that a short take with echo stays active while its echoes are
 * still pending. Each test builds an EngineHarness, sends one note in the first block, runs
 * further empty blocks and gathers channel 0 into one vector before checking positions and levels.
 */
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
/** Index of the largest magnitude in channel 0. */
int loudestSample (const std::vector<float>& x)
{
    // The index is the iterator distance from begin; on equal magnitudes the first one wins, and
    // an empty vector gives 0.
    return (int) (std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                  - x.begin());
}
} // namespace

TEST (MainDelay, MainSampleAndPitchShiftedVariationArriveTogetherLatencySamplesLate)
{
    constexpr int block = 256, notePosition = 100;

    // Both paths must land on the same sample, notePosition + latency, for the main sample to line
    // up with the pitch stage.
    for (bool withMainSample : { true, false })
    {
        SCOPED_TRACE (withMainSample ? "main sample alone" : "variation through the pitch stage alone");
        EngineHarness e (block, 2, 48000.0);
        const int latency = e.access.engine.getPitchLatencySamples();
        ASSERT_GT (latency, 0);

        // The first note plays step 1, whose pad names variation 2 (index 1): fully wet pitch, 0 semitones.
        if (withMainSample)
            e.access.installMainSample (impulseSound (2, 1000));
        else
            e.access.installSlot (1, 0, impulseSound (2, 64));
        e.set (ParameterIDs::mix, 100.0f);
        e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::mix), 100.0f);

        std::vector<float> heard;
        for (int b = 0; b < 14; ++b)
        {
            const auto out = b == 0 ? e.run (block, { { notePosition, noteOn (24) } }) : e.run (block);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
        }

        // With the note at 100 and a latency of L, the loudest sample must sit at index 100 + L.
        EXPECT_EQ (loudestSample (heard), notePosition + latency);
        if (withMainSample)
        {
            // The main sample must come through exactly, as a single 1.0 with every other sample
            // an exact zero.
            for (int i = 0; i < (int) heard.size(); ++i)
                ASSERT_EQ (heard[(size_t) i], i == notePosition + latency ? 1.0f : 0.0f) << i;
        }
        else
        {
            // The pitch stage may spread the click, so only a level above half is required.
            EXPECT_GT (heard[(size_t) (notePosition + latency)], 0.5f);
        }
    }
}

TEST (MainDelay, ShortTakeKeepsPlayingThroughItsRackUntilTheEchoHasComeBack)
{
    // A 64-sample take ends long before its first echo: the silent blocks in between must not
    // put the variation to rest.
    constexpr int block = 256, notePosition = 100;
    EngineHarness e (block);
    e.access.installSlot (1, 0, impulseSound (2, 64));
    e.set (ParameterIDs::mix, 100.0f);
    e.set (ParameterIDs::effect (1, EffectKind::echo, EffectParam::attribute), 200.0f);
    e.set (ParameterIDs::effect (1, EffectKind::echo, EffectParam::mix), 100.0f);

    std::vector<float> heard;
    for (int b = 0; b < 80; ++b)
    {
        const auto out = b == 0 ? e.run (block, { { notePosition, noteOn (60) } }) : e.run (block);
        heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
    }

    // The echoes come 9600 samples apart, and each one is about half the one before.
    EXPECT_NEAR (heard[(size_t) notePosition + 9600], 0.501f, 1e-3f);
    EXPECT_NEAR (heard[(size_t) notePosition + 2 * 9600], 0.251f, 1e-3f);
    // After 80 blocks, or 20480 samples, the variation must not have been put to rest.
    EXPECT_TRUE (e.access.engine.isVariationActive (1)) << "later echoes are still on their way";
}
