// How a note's velocity sets the level of what it starts: nothing at all while the "velocity"
// parameter is 0, the curve at 100 %, and every sound keeps the level of the note that started it.
#include "engine/ReleaseCurve.h"
#include "support/EngineHarness.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** Notes of the given velocity over the main sample and three variations: retriggers of a
    sounding variation, note-offs, a take replaced while it plays, with echo, space and chorus. */
juce::AudioBuffer<float> busyScene (float velocityPercent, const std::function<int (int)>& velocityOfNote,
                                    int blockSize = 512)
{
    std::vector<TimedMessage> events;
    for (int i = 0; i < 16; ++i)
    {
        const int at = 41 + i * 1399 + (i % 3) * 173;
        const int note = 24 + (i * 5) % 19;
        events.push_back ({ at, noteOn (note, velocityOfNote (i)) });
        if (i % 4 == 1)
            events.push_back ({ at + 600 + i, noteOff (note) });
    }

    EngineHarness e (blockSize, 2, rate);
    e.set (ParameterIDs::effectsOn, 1.0f);
    e.set (ParameterIDs::mix, 100.0f);
    e.set (ParameterIDs::velocity, velocityPercent);
    e.setPad (2, 2); // steps 1 and 2 play variation 2: its takes restart while they sound
    e.access.installMainSample (bandLimitedSawtooth (220.0, rate, 30000, 2));
    for (int v = 1; v < 4; ++v)
    {
        e.access.installSlot (v, v % 3, sine (300.0 + 100.0 * v, rate, 4000 + 2000 * v, 0.3f));
        e.set (ParameterIDs::effect (v, EffectKind::echo, EffectParam::mix), 40.0f);
        e.set (ParameterIDs::effect (v, EffectKind::space, EffectParam::mix), 30.0f);
        e.set (ParameterIDs::effect (v, EffectKind::chorus, EffectParam::mix), 50.0f);
    }

    const int length = 16 * 1399 + 12000;
    const auto inBlocks = [blockSize] (int) { return blockSize; };
    auto out = e.render (events, length / 2, inBlocks);
    // A take handed over while it plays fades out of what was held ahead of it.
    e.access.installSlot (1, 1, sine (900.0, rate, 9000, 0.2f));
    auto rest = e.render ({}, length - length / 2, inBlocks);

    juce::AudioBuffer<float> all (2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        all.copyFrom (ch, 0, out, ch, 0, out.getNumSamples());
        all.copyFrom (ch, out.getNumSamples(), rest, ch, 0, rest.getNumSamples());
    }
    return all;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}
} // namespace

TEST (Velocity, AtZeroEveryVelocityPlaysSampleForSampleAsBefore)
{
    // Velocity 100 is what every other suite plays and pins; at 0 % any velocity must give the
    // very same samples, and so must 127 at 100 % (the top of the curve is unity).
    const auto reference = busyScene (0.0f, [] (int) { return 100; });
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f);

    struct Case
    {
        const char* name;
        float percent;
        std::function<int (int)> velocity;
    };
    const Case cases[] {
        { "velocity 1", 0.0f, [] (int) { return 1; } },
        { "velocity 2", 0.0f, [] (int) { return 2; } },
        { "velocity 63", 0.0f, [] (int) { return 63; } },
        { "velocity 64", 0.0f, [] (int) { return 64; } },
        { "velocity 126", 0.0f, [] (int) { return 126; } },
        { "velocity 127", 0.0f, [] (int) { return 127; } },
        { "every note another velocity", 0.0f, [] (int i) { return 1 + (i * 37) % 127; } },
        { "velocity 127 at 100 %", 100.0f, [] (int) { return 127; } },
        { "velocity 127 at 37 %", 37.0f, [] (int) { return 127; } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (largestDifference (busyScene (c.percent, c.velocity), reference), 0.0f) << c.name;
}

TEST (Velocity, LevelTableOfTheMainSampleAndTheTakes)
{
    // A mono main sample sounds in both channels, a mono take in the left one only: the right
    // channel is the main sample alone, the left one minus the right the take. The expected levels
    // are the curve's: the square law over a -40 dB floor, its decibels scaled by the amount.
    struct Case
    {
        float percent;
        int velocity;
        float expectedDb;
    };
    const Case cases[] {
        { 100.0f, 1, -39.947f },  { 100.0f, 16, -31.797f }, { 100.0f, 32, -22.751f }, { 100.0f, 64, -11.653f },
        { 100.0f, 100, -4.099f }, { 100.0f, 127, 0.0f },    { 50.0f, 1, -19.973f },   { 50.0f, 64, -5.827f },
        { 50.0f, 127, 0.0f },     { 0.0f, 1, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("velocity " + std::to_string (c.velocity) + " at " + std::to_string (c.percent) + " %");
        EngineHarness e (block, 2, rate);
        e.set (ParameterIDs::mix, 100.0f);
        e.set (ParameterIDs::velocity, c.percent);
        e.access.installMainSample (constantSound (1, 4 * block, 0.1f));
        e.access.installSlot (1, 0, constantSound (1, 4 * block, 0.2f));

        const auto out = e.run (block, { { 10, noteOn (24, c.velocity) } });
        const float mainLevel = out.getSample (1, 100);
        const float takeLevel = out.getSample (0, 100) - mainLevel;
        EXPECT_NEAR (juce::Decibels::gainToDecibels (mainLevel / 0.1f, -200.0f), c.expectedDb, 0.01f);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (takeLevel / 0.2f, -200.0f), c.expectedDb, 0.01f);
    }
}

TEST (Velocity, EverySoundKeepsTheLevelOfTheNoteThatStartedIt)
{
    // A loud note on variation 2, then a soft one on variation 3 and a soft retrigger of
    // variation 2; meanwhile the parameter moves. Nothing already sounding jumps: the main sample's
    // loud note fades out from its own level beside the soft one, variation 3's take plays soft
    // while variation 2's first start keeps its level, the retriggered take fades out loud, and a
    // soft take replaced while it plays fades out soft.
    EngineHarness e (block, 2, rate);
    e.set (ParameterIDs::mix, 100.0f);
    e.set (ParameterIDs::velocity, 100.0f);
    e.setPad (3, 2); // notes 1, 2, 3 play variations 2, 3, 2
    e.access.installMainSample (constantSound (1, 8 * block, 0.1f));
    e.access.installSlot (1, 0, constantSound (1, 8 * block, 0.2f)); // left channel only
    e.access.installSlot (2, 0, constantSound (2, 8 * block, 0.05f)); // both channels

    ReleaseCurve curve;
    curve.prepare (rate);
    const float soft = std::pow (10.0f, -39.947f / 20.0f);

    const auto first = e.run (block, { { 0, noteOn (24, 127) } });
    EXPECT_FLOAT_EQ (first.getSample (1, 100), 0.1f);
    EXPECT_FLOAT_EQ (first.getSample (0, 100), 0.3f);

    e.set (ParameterIDs::velocity, 50.0f); // a move while notes sound changes none of them
    const auto second = e.run (block, { { 0, noteOn (24, 1) } });
    const float halfSoft = std::sqrt (soft);
    for (int i : { 0, 50, 200 })
    {
        SCOPED_TRACE (i);
        const float mainPart = 0.1f * halfSoft + 0.1f * curve.gainAt (i);
        EXPECT_NEAR (second.getSample (1, i), mainPart + 0.05f * halfSoft, 1e-6f);
        EXPECT_NEAR (second.getSample (0, i), mainPart + 0.05f * halfSoft + 0.2f, 1e-6f);
    }

    // The third note restarts variation 2 soft; its loud start fades out beside it.
    e.set (ParameterIDs::velocity, 100.0f);
    e.run (block); // the main sample's loud release ends here
    const auto third = e.run (block, { { 0, noteOn (24, 1) } });
    for (int i : { 0, 50, 200 })
    {
        SCOPED_TRACE (i);
        const float mainPart = 0.1f * soft + 0.1f * halfSoft * curve.gainAt (i);
        EXPECT_NEAR (third.getSample (1, i), mainPart + 0.05f * halfSoft, 1e-6f);
        EXPECT_NEAR (third.getSample (0, i), mainPart + 0.05f * halfSoft + 0.2f * soft + 0.2f * curve.gainAt (i),
                     1e-6f);
    }

    // The soft take replaced while it plays fades out soft, from what was held ahead of it.
    e.access.installSlot (1, 0, constantSound (1, 8 * block, 0.7f));
    const auto fourth = e.run (block);
    for (int i : { 0, 50, 200 })
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (fourth.getSample (1, i), 0.1f * soft + 0.05f * halfSoft, 1e-6f);
        EXPECT_NEAR (fourth.getSample (0, i), 0.1f * soft + 0.05f * halfSoft + 0.2f * soft * curve.gainAt (i), 1e-6f);
    }
}

TEST (Velocity, NotesWithVelocitySoundTheSameAtEveryBlockSize)
{
    auto velocities = [] (int i) { return 1 + (i * 53) % 127; };
    for (float percent : { 100.0f, 37.0f })
    {
        SCOPED_TRACE (percent);
        const auto reference = busyScene (percent, velocities, 64);
        ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.01f);
        EXPECT_EQ (largestDifference (busyScene (percent, velocities, 512), reference), 0.0f);
        EXPECT_EQ (largestDifference (busyScene (percent, velocities, 4096), reference), 0.0f);
        // And velocity changes what they play.
        EXPECT_GT (largestDifference (busyScene (0.0f, velocities, 64), reference), 0.01f);
    }
}
