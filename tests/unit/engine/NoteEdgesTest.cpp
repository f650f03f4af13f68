// Where notes start and stop: every stop and restart fades instead of cutting the wave, and the same
// MIDI gives the same output whatever blocks the host cuts it into.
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
constexpr double toneFrequency = 440.0;
constexpr float toneLevel = 0.5f;

/** The largest step from one sample to the next in channel ch. */
float largestJump (const juce::AudioBuffer<float>& b, int ch)
{
    float jump = 0.0f;
    for (int i = 1; i < b.getNumSamples(); ++i)
        jump = std::max (jump, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
    return jump;
}

/** The steepest step of the tone itself. */
float toneSlope()
{
    return (float) (toneLevel * 2.0 * juce::MathConstants<double>::pi * toneFrequency / rate);
}

} // namespace

TEST (NoteEdges, EveryStopAndRestartFadesWithinTheTonesOwnSlope)
{
    // A long 440 Hz tone as main sample and as a take. Channel 1 hears the main sample alone
    // (mono takes sound in the first channel), channel 0 the main sample and the take.
    // Rewinds, replacements and restores come long after the take's copy ahead was first made,
    // so that a fade out of a copy never brought up to date would show. A take replaced twice
    // within one copy ahead shows a fade out of the first take's copy in place of the second's.
    constexpr int actionAt = 4096;
    constexpr int firstReplacementAt = 512, secondReplacementAt = 2048;
    enum class AfterAWhile
    {
        nothing,
        rewind,
        replaceTheTake,
        replaceTheTakeEarlyAndAgain,
        clearTheTake,
        restoreAProject
    };
    struct Case
    {
        const char* name;
        std::vector<TimedMessage> events;
        AfterAWhile then = AfterAWhile::nothing;
    };
    const Case cases[] {
        { "note-off mid-block", { { 0, noteOn (24) }, { 1000, noteOff (24) } } },
        { "main sample and take restarted mid-wave", { { 0, noteOn (24) }, { 1013, noteOn (24) } } },
        { "restart at a block's first sample", { { 0, noteOn (24) }, { 1024, noteOn (24) } } },
        { "rewind while both play", { { 0, noteOn (24) } }, AfterAWhile::rewind },
        { "take replaced while it plays", { { 0, noteOn (24) } }, AfterAWhile::replaceTheTake },
        { "take replaced, restarted and replaced again",
          { { 0, noteOn (24) }, { 1024, noteOn (24) } },
          AfterAWhile::replaceTheTakeEarlyAndAgain },
        { "take cleared while it plays", { { 0, noteOn (24) } }, AfterAWhile::clearTheTake },
        { "project restored while it plays", { { 0, noteOn (24) } }, AfterAWhile::restoreAProject },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness e (256, 2, rate);
        e.set (ParameterIDs::effectsOn, 0.0f);
        e.set (ParameterIDs::mix, 100.0f);
        // The first note steps to pad 1, the second to pad 2: both play variation 1.
        e.setPad (1, 1);
        e.setPad (2, 1);
        e.access.installMainSample (sine (toneFrequency, rate, 48000, toneLevel));
        e.access.installSlot (0, 0, sine (toneFrequency, rate, 48000, toneLevel));

        const auto all = e.render (
            c.events, 8192, [] (int) { return 256; },
            [&] (int start)
            {
                if (c.then == AfterAWhile::replaceTheTakeEarlyAndAgain)
                {
                    if (start == firstReplacementAt || start == secondReplacementAt)
                        e.access.installSlot (
                            0, 0, sine (toneFrequency * (start == firstReplacementAt ? 2 : 1), rate, 48000, toneLevel));
                    return;
                }
                if (start != actionAt)
                    return;
                switch (c.then)
                {
                    case AfterAWhile::nothing:
                    case AfterAWhile::replaceTheTakeEarlyAndAgain:
                        break;
                    case AfterAWhile::rewind:
                        e.engine.rewind();
                        break;
                    case AfterAWhile::replaceTheTake:
                        e.access.installSlot (0, 0, sine (toneFrequency * 2, rate, 48000, toneLevel));
                        break;
                    case AfterAWhile::clearTheTake:
                        e.engine.clearSlot (0, 0);
                        break;
                    case AfterAWhile::restoreAProject:
                    {
                        PlaybackEngine::RestoredSounds project;
                        project.mainSample = sine (toneFrequency, rate, 48000, toneLevel);
                        project.takes[0][0].audio = sine (toneFrequency * 2, rate, 48000, toneLevel);
                        e.engine.installRestored (project);
                        break;
                    }
                }
            });
        ASSERT_GT (all.getMagnitude (1, 0, 1024), 0.4f);

        // Two tones summed (channel 0) may step twice as far as one.
        EXPECT_LE (largestJump (all, 1), 1.5f * toneSlope()) << "main sample alone";
        EXPECT_LE (largestJump (all, 0), 2.0f * 1.5f * toneSlope()) << "main sample and take";
    }
}

TEST (NoteEdges, ANoteOffEndsTheMainSampleAtItsOwnSampleWithinTheRelease)
{
    // Whatever the block size, the sound is untouched up to the note-off and silent from
    // ReleaseCurve::seconds after it.
    const int releaseLength = (int) std::lround (ReleaseCurve::seconds * rate);
    for (int blockSize : { 1, 64, 100, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        EngineHarness e (4096, 2, rate);
        e.access.installMainSample (constantSound (1, 20000, 0.25f));
        const auto out =
            e.render ({ { 10, noteOn (24) }, { 3001, noteOff (24) } }, 8192, [blockSize] (int) { return blockSize; });

        EXPECT_EQ (out.getMagnitude (1, 0, 10), 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.25f);
        EXPECT_FLOAT_EQ (out.getSample (1, 3000), 0.25f) << "the sound before the note-off is untouched";
        EXPECT_LT (out.getSample (1, 3001 + releaseLength / 2), 0.25f * 0.6f);
        EXPECT_GT (out.getSample (1, 3001 + releaseLength / 2), 0.25f * 0.4f);
        EXPECT_EQ (out.getMagnitude (1, 3001 + releaseLength, 8192 - 3001 - releaseLength), 0.0f);
    }
}

TEST (NoteEdges, TheSameNotesSoundTheSameAtEveryBlockSize)
{
    // Notes, retriggers and note-offs at odd places, over the main sample and takes of three
    // variations, rendered in blocks of 1, 64, 512 and 4096 samples and in the uneven pieces a host
    // gives around a loop point: sample for sample the same, without effects and with echo, space,
    // chorus and warmth at mix 50 (each stage runs sample by sample over the same samples).
    std::vector<TimedMessage> events;
    for (int i = 0; i < 24; ++i)
    {
        const int at = 37 + i * 1733 + (i % 3) * 211;
        events.push_back ({ at, noteOn (24 + (i * 5) % 19) });
        if (i % 4 == 1)
            events.push_back ({ at + 700 + i, noteOff (24 + (i * 5) % 19) });
    }

    const int length = 24 * 1733 + 20000;
    const std::function<int (int)> partitions[] {
        [] (int) { return 1; },
        [] (int) { return 64; },
        [] (int) { return 512; },
        [] (int) { return 4096; },
        [] (int b) { return std::vector<int> { 333, 1, 4096, 17, 900, 2048, 5 }[(size_t) b % 7]; },
    };

    struct Effects
    {
        const char* name;
        std::vector<EffectKind> kinds; // at mix 50
    };
    const Effects setups[] {
        { "effects off", {} },
        { "chorus alone: the variations rest between their notes", { EffectKind::chorus } },
        { "echo, space, chorus and warmth",
          { EffectKind::echo, EffectKind::space, EffectKind::chorus, EffectKind::warmth } },
    };

    for (const auto& setup : setups)
    {
        SCOPED_TRACE (setup.name);
        auto renderWith = [&] (const std::function<int (int)>& partition)
        {
            EngineHarness e (4096, 2, rate);
            e.set (ParameterIDs::effectsOn, setup.kinds.empty() ? 0.0f : 1.0f);
            e.set (ParameterIDs::mix, 100.0f);
            e.setPad (1, 2);
            e.setPad (2, 3);
            e.access.installMainSample (bandLimitedSawtooth (220.0, rate, 30000, 2));
            for (int v = 0; v < 3; ++v)
            {
                e.access.installSlot (v, v % 3, sine (300.0 + 100.0 * v, rate, 2500 + 3000 * v, 0.3f));
                for (auto kind : setup.kinds)
                    e.set (ParameterIDs::effect (v, kind, EffectParam::mix), 50.0f);
            }
            return e.render (events, length, partition);
        };

        const auto reference = renderWith (partitions[0]);
        const float peak = reference.getMagnitude (0, length);
        ASSERT_GT (peak, 0.1f);
        for (size_t p = 1; p < std::size (partitions); ++p)
        {
            SCOPED_TRACE (p);
            const auto out = renderWith (partitions[p]);
            for (int ch = 0; ch < 2; ++ch)
            {
                float largestDifference = 0.0f;
                for (int i = 0; i < length; ++i)
                    largestDifference =
                        std::max (largestDifference, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
                EXPECT_EQ (largestDifference, 0.0f) << "channel " << ch << ", peak " << peak;
            }
        }
    }
}

TEST (NoteEdges, RestartsBeyondTheReleaseVoicesLetTheQuietestReleaseGo)
{
    // A main sample that rises over 8 samples to a steady level, restarted six times within one
    // release: the four release voices fill, the first frees and is taken again, and the sixth
    // restart must let go of the release nearest its end, not of the one just begun.
    ReleaseCurve curve;
    curve.prepare (rate);
    ASSERT_EQ (curve.getLength(), 240);
    juce::AudioBuffer<float> rising (1, 48000);
    for (int i = 0; i < rising.getNumSamples(); ++i)
        rising.setSample (0, i, 0.5f * (float) std::min (i + 1, 8) / 8.0f);

    EngineHarness e (256, 2, rate);
    e.set (ParameterIDs::effectsOn, 0.0f);
    e.access.installMainSample (rising);
    const std::vector<TimedMessage> notes { { 0, noteOn (24) },  { 12, noteOn (24) }, { 24, noteOn (24) },
                                            { 36, noteOn (24) }, { 48, noteOn (24) }, { 255, noteOn (24) },
                                            { 258, noteOn (24) } };
    const auto all = e.render (notes, 1024, [] (int) { return 256; });

    // Every onset rises by an eighth of the level a sample (two at once where a restart comes
    // within the rise), and the release fades are far gentler; letting go of a release just begun
    // would drop by most of the level.
    EXPECT_LE (largestJump (all, 1), 0.2f);
}
