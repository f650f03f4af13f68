#include "dsp/EffectRack.h"
#include "dsp/EchoFX.h"
#include "dsp/SpaceFX.h"
#include "support/AllocationCounter.h"
#include "support/NotesAndSounds.h"
#include "support/SignalMeasures.h"
#include "support/StandaloneParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using marvoli::EffectKind;
using marvoli::EffectParam;
using marvoli::ParameterIDs;
using marvoli::dsp::EchoFX;
using marvoli::dsp::EffectRack;
using marvoli::dsp::SpaceFX;

using namespace marvoli::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** A rack of one variation, bound to its ten values as the plug-in binds its host parameters. */
class EffectRackTest : public ::testing::Test
{
protected:
    void SetUp() override { rack = makeRack(); }

    std::unique_ptr<EffectRack> makeRack() const
    {
        auto r = std::make_unique<EffectRack>();
        r->bind (parameters.bind().racks[variation]);
        r->prepare ({ rate, (juce::uint32) block, 2 });
        return r;
    }

    void set (EffectKind kind, EffectParam which, float value, int v = variation)
    {
        parameters.set (ParameterIDs::effect (v, kind, which), value);
    }

    /** Sets the five mixes (percent), everything else at its default. */
    void setMixes (float pitch, float echo, float space, float chorus, float warmth)
    {
        set (EffectKind::pitch, EffectParam::mix, pitch);
        set (EffectKind::echo, EffectParam::mix, echo);
        set (EffectKind::space, EffectParam::mix, space);
        set (EffectKind::chorus, EffectParam::mix, chorus);
        set (EffectKind::warmth, EffectParam::mix, warmth);
    }

    /** One engine-style block: read the parameters, then process. */
    void runBlock (juce::AudioBuffer<float>& buffer)
    {
        rack->updateParameters();
        rack->process (buffer);
    }

    float runSilence (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, block);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            runBlock (buffer);
            peak = std::max (peak, buffer.getMagnitude (0, block));
        }
        return peak;
    }

    static constexpr int variation = 3;
    marvoli::test::StandaloneParameters parameters;
    std::unique_ptr<EffectRack> rack;
};

} // namespace

TEST_F (EffectRackTest, ReadsItsOwnVariationsTenParameters)
{
    set (EffectKind::pitch, EffectParam::attribute, 7.0f);
    set (EffectKind::pitch, EffectParam::mix, 50.0f);
    set (EffectKind::echo, EffectParam::attribute, 200.0f);
    set (EffectKind::echo, EffectParam::mix, 100.0f);
    set (EffectKind::space, EffectParam::attribute, 30.0f);
    set (EffectKind::space, EffectParam::mix, 40.0f);
    set (EffectKind::warmth, EffectParam::attribute, 100.0f);
    set (EffectKind::warmth, EffectParam::mix, 25.0f);
    set (EffectKind::echo, EffectParam::attribute, 1000.0f, 0); // another variation's value

    rack->updateParameters();

    EXPECT_FLOAT_EQ (rack->pitch.semitones, 7.0f);
    EXPECT_TRUE (rack->pitch.pitchChanged.load());
    EXPECT_FLOAT_EQ (rack->pitch.mix, 0.5f);
    EXPECT_EQ (rack->echo.delaySamples, 9600);
    EXPECT_FLOAT_EQ (rack->echo.mix, 1.0f);
    EXPECT_NEAR (rack->echo.feedback, 0.5011872f, 1e-6f);
    EXPECT_FLOAT_EQ (rack->space.reverb.getParameters().roomSize, 0.3f);
    EXPECT_FLOAT_EQ (rack->space.mix, 0.4f);
    EXPECT_FLOAT_EQ (rack->warmth.drive, 5.0f);
    EXPECT_FLOAT_EQ (rack->warmth.mix, 0.25f);

    // A change of 0.01 semitone or less is not a new transposition.
    rack->pitch.pitchChanged = false;
    set (EffectKind::pitch, EffectParam::attribute, 7.005f);
    rack->updateParameters();
    EXPECT_FALSE (rack->pitch.pitchChanged.load());
    EXPECT_FLOAT_EQ (rack->pitch.semitones, 7.0f);
}

// Each stage's mix blends its wet part with the dry input: at 40 % the output is 0.6 × the input
// plus 0.4 × what the stage gives at 100 %. At 100 % the time-based stages hold the direct sound
// back (it returns only as an echo, a reflection or a delayed copy), where warmth shapes it at once.
TEST_F (EffectRackTest, EachStageAtAPartialMixBlendsItsWetPartWithTheDryInput)
{
    struct Row
    {
        const char* name;
        EffectKind kind;
        float amount;
        int channels;
        bool directHeldBackAtFullMix;
    };
    const Row rows[] {
        { "echo", EffectKind::echo, 120.0f, 2, true },
        { "space", EffectKind::space, 70.0f, 2, true },
        { "space, mono output", EffectKind::space, 70.0f, 1, true },
        { "chorus", EffectKind::chorus, 80.0f, 2, true },
        { "warmth", EffectKind::warmth, 60.0f, 2, false },
    };

    // An impulse, then a tone with a little noise: a second of it.
    auto input = [] (int channels, int blockIndex)
    {
        juce::AudioBuffer<float> buffer (channels, block);
        juce::Random random (blockIndex + 5);
        for (int i = 0; i < block; ++i)
        {
            const int t = blockIndex * block + i;
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i,
                                  t == 0     ? 1.0f
                                  : t < 4800 ? 0.0f
                                             : 0.5f * std::sin (0.013f * (float) t * (float) (ch + 2))
                                                   + 0.1f * (random.nextFloat() - 0.5f));
        }
        return buffer;
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto rackAt = [&] (float mix)
        {
            setMixes (0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            set (row.kind, EffectParam::attribute, row.amount);
            set (row.kind, EffectParam::mix, mix);
            auto r = std::make_unique<EffectRack>();
            r->bind (parameters.bind().racks[variation]);
            r->prepare ({ rate, (juce::uint32) block, (juce::uint32) row.channels });
            r->setAlignment (0); // as in an instrument where no pitch is in use: nothing waits
            r->updateParameters();
            r->reset(); // starts at these settings instead of gliding there from the stages' defaults
            return r;
        };
        auto full = rackAt (100.0f);
        auto partial = rackAt (40.0f);

        float wetDifference = 0.0f;
        for (int b = 0; b < (int) rate / block; ++b)
        {
            const auto dry = input (row.channels, b);
            auto wet = dry, blend = dry;
            full->process (wet);
            partial->process (blend);

            if (b == 0)
            {
                const auto directAtFullMix = std::abs (wet.getSample (0, 0));
                if (row.directHeldBackAtFullMix)
                    EXPECT_LT (directAtFullMix, 1e-3f) << "the direct impulse is heard at full mix";
                else
                    EXPECT_GT (directAtFullMix, 0.5f);
            }

            for (int ch = 0; ch < row.channels; ++ch)
            {
                for (int i = 0; i < block; ++i)
                {
                    const auto x = dry.getSample (ch, i), w = wet.getSample (ch, i);
                    ASSERT_NEAR (blend.getSample (ch, i), 0.6f * x + 0.4f * w, 2e-4f)
                        << "block " << b << ", channel " << ch << ", sample " << i;
                    wetDifference = std::max (wetDifference, std::abs (w - x));
                }
            }
        }
        EXPECT_GT (wetDifference, 0.05f) << "the stage is heard";
    }
}

// The rack runs its stages in one order: pitch, echo, space, chorus, warmth. The same stages set
// alike and run by hand in that order give the rack's output exactly.
TEST_F (EffectRackTest, StagesRunInTheirFixedOrder)
{
    setMixes (0.0f, 50.0f, 40.0f, 60.0f, 70.0f);
    set (EffectKind::echo, EffectParam::attribute, 30.0f);
    set (EffectKind::space, EffectParam::attribute, 60.0f);
    set (EffectKind::chorus, EffectParam::attribute, 40.0f);
    set (EffectKind::warmth, EffectParam::attribute, 90.0f);
    rack->updateParameters();

    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) block, 2 };
    EchoFX echo;
    SpaceFX space;
    ChorusFX chorus;
    WarmthFX warmth;
    echo.prepare (spec);
    space.prepare (spec);
    chorus.prepare (spec);
    echo.setParameters (30.0f, EffectRack::proportion (50.0f));
    space.setParameters (EffectRack::proportion (60.0f), EffectRack::proportion (40.0f));
    chorus.setParameters (EffectRack::proportion (40.0f), EffectRack::proportion (60.0f));
    warmth.setParameters (90.0f, EffectRack::proportion (70.0f));
    rack->setAlignment (0); // as in an instrument where no pitch is in use: nothing waits

    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.9f * std::sin (0.02f * (float) (b * block + i) * (float) (ch + 1)));
        auto expected = buffer;
        rack->updateParameters();
        rack->process (buffer);
        echo.process (expected);
        space.process (expected);
        chorus.process (expected);
        warmth.process (expected);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i))
                    << "block " << b << ", channel " << ch << ", sample " << i;
    }
}

// The chorus's depth is how far its delay swings around 12 ms: at depth 0 the wet part of a tone
// is the tone 12 ms later, and the deeper the chorus, the further the wet part strays from that.
TEST_F (EffectRackTest, ChorusDepthSetsHowFarItsDelaySwings)
{
    constexpr int centre = (int) (0.012 * rate);
    const auto tone = marvoli::test::sine (20.0, rate, (int) rate, 0.5f);
    auto strayFromTheCentreDelay = [&] (float depth)
    {
        rack = makeRack();
        rack->setAlignment (0); // as in an instrument where no pitch is in use: nothing waits
        setMixes (0.0f, 0.0f, 0.0f, 100.0f, 0.0f);
        set (EffectKind::space, EffectParam::attribute, 90.0f); // another stage's amount, not used
        set (EffectKind::chorus, EffectParam::attribute, depth);
        float stray = 0.0f;
        for (int pos = 0; pos + block <= tone.getNumSamples(); pos += block)
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, tone, 0, pos, block);
            runBlock (buffer);
            for (int i = 0; i < block; ++i)
                if (pos + i >= centre + 100)
                    stray = std::max (stray, std::abs (buffer.getSample (0, i) - tone.getSample (0, pos + i - centre)));
        }
        return stray;
    };

    EXPECT_LT (strayFromTheCentreDelay (0.0f), 1e-3f);
    const auto shallow = strayFromTheCentreDelay (20.0f);
    const auto deep = strayFromTheCentreDelay (100.0f);
    EXPECT_GT (shallow, 0.01f);
    EXPECT_GT (deep, 1.5f * shallow);
}

TEST (EchoFX, DelayTimeInSamples)
{
    struct Row
    {
        double rate;
        float ms;
        int expected;
    };
    const Row rows[] { { 48000.0, 200.0f, 9600 }, { 48000.0, 4000.0f, 191999 }, { 48000.0, 9000.0f, 191999 },
                       { 48000.0, 0.0f, 48 },     { 44100.0, 200.0f, 8820 },    { 44100.0, 5.0f, 221 } };
    for (const auto& row : rows)
    {
        EchoFX echo;
        echo.prepare ({ row.rate, 512, 2 });
        echo.setParameters (row.ms, 1.0f);
        EXPECT_EQ (echo.delaySamples, row.expected) << row.rate << " Hz, " << row.ms << " ms";
    }
}

TEST (EchoFX, ImpulseRepeatsEveryDelayEach6dBWeaker)
{
    const float feedback = (float) std::pow (10.0, -0.3);
    for (float mix : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (mix);
        EchoFX echo;
        echo.prepare ({ rate, (juce::uint32) block, 2 });
        echo.setParameters (200.0f, mix);
        const int d = echo.delaySamples;
        ASSERT_EQ (d, 9600);

        auto buffer = marvoli::test::impulseSound (2, 3 * d + 100);
        for (int pos = 0; pos < buffer.getNumSamples(); pos += block)
        {
            const auto n = std::min (block, buffer.getNumSamples() - pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, pos, n);
            echo.process (view);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                float expected = 0.0f;
                if (i == 0)
                    expected = 1.0f - mix;
                else if (i % d == 0)
                    expected = mix * std::pow (feedback, (float) (i / d));
                ASSERT_NEAR (buffer.getSample (ch, i), expected, 1e-6f) << "channel " << ch << ", sample " << i;
            }
        }
        EXPECT_NEAR (buffer.getSample (0, d), mix * 0.501f, 1e-3f);
        EXPECT_NEAR (buffer.getSample (0, 2 * d), mix * 0.251f, 1e-3f);
    }
}

TEST (SpaceFX, FullyWetHearsNoDryInputFromItsFirstBlock)
{
    // Prepared first and given its values in its first block, as a rack does: the reverb's direct
    // path must be silent at once, not fade out from the framework's default over its smoothing.
    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        SpaceFX space;
        space.prepare ({ sampleRate, (juce::uint32) block, 2 });
        space.setParameters (0.3f, 1.0f);

        // Impulses at the start and inside the first 10 ms; a reverb's first echo comes far later.
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int at : { 0, 100, 200 })
                buffer.setSample (ch, at, 1.0f);
        space.process (buffer);
        EXPECT_LT (buffer.getMagnitude (0, block), 1e-4f) << "at " << sampleRate << " Hz";
    }
}

TEST (SpaceFX, MixZeroLeavesTheReverbStateUntouched)
{
    SpaceFX bypassed, reference;
    for (auto* s : { &bypassed, &reference })
    {
        s->prepare ({ rate, (juce::uint32) block, 2 });
        s->setParameters (0.3f, 1.0f);
        auto start = marvoli::test::impulseSound (2, block);
        s->process (start);
    }

    // Noise at mix 0 passes unchanged and never reaches the reverb.
    bypassed.setParameters (0.3f, 0.0f);
    juce::Random random (3);
    for (int b = 0; b < 20; ++b)
    {
        juce::AudioBuffer<float> noise (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                noise.setSample (ch, i, random.nextFloat() - 0.5f);
        juce::AudioBuffer<float> copy (noise);
        bypassed.process (noise);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (noise.getSample (ch, i), copy.getSample (ch, i));
    }

    // Back at full mix, the tail resumes exactly where the reference's is.
    bypassed.setParameters (0.3f, 1.0f);
    float tail = 0.0f;
    for (int blockIndex = 0; blockIndex < 8; ++blockIndex)
    {
        juce::AudioBuffer<float> a (2, block), b (2, block);
        a.clear();
        b.clear();
        bypassed.process (a);
        reference.process (b);
        tail = std::max (tail, b.getMagnitude (0, block));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
    }
    EXPECT_GT (tail, 1e-3f);
}

TEST_F (EffectRackTest, FullWarmthTurnsFullScaleIntoTanhOf5)
{
    setMixes (0.0f, 0.0f, 0.0f, 0.0f, 100.0f);
    set (EffectKind::warmth, EffectParam::attribute, 100.0f);
    rack->setAlignment (0); // as in an instrument where no pitch is in use: nothing waits
    // The first block after preparing: the chorus starts fully dry rather than gliding from half wet.

    juce::AudioBuffer<float> buffer (2, block);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, block);
    runBlock (buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (ch, i), std::tanh (5.0f));
    EXPECT_NEAR (std::tanh (5.0f), 0.99991f, 1e-5f);
}

TEST_F (EffectRackTest, PitchMixZeroDefersThePitchChange)
{
    const auto* original = rack->pitch.getShifter();
    ASSERT_NE (original, nullptr);

    setMixes (0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    set (EffectKind::pitch, EffectParam::attribute, 7.0f);
    runSilence (20);
    EXPECT_FLOAT_EQ (rack->pitch.getShifter()->getPitchRatio(), 1.0f);
    EXPECT_TRUE (rack->pitch.pitchChanged.load()) << "the change stays pending";

    // 0.1 % is enough to bring the stage, and the change, in: at once, on the same shifter.
    set (EffectKind::pitch, EffectParam::mix, 0.1f);
    runSilence (1);
    EXPECT_FALSE (rack->pitch.pitchChanged.load());
    EXPECT_EQ (rack->pitch.getShifter(), original);
    EXPECT_FLOAT_EQ (rack->pitch.getShifter()->getPitchRatio(), std::pow (2.0f, 7.0f / 12.0f));
    EXPECT_DOUBLE_EQ (rack->pitch.getShifter()->getAppliedPitchScale(),
                      FastRubberBandPitchShifter::stretcherScaleFor (std::pow (2.0f, 7.0f / 12.0f)));
}

TEST_F (EffectRackTest, ResetSilencesEveryTail)
{
    setMixes (100.0f, 100.0f, 100.0f, 100.0f, 100.0f);
    set (EffectKind::pitch, EffectParam::attribute, 0.0f);
    set (EffectKind::echo, EffectParam::attribute, 50.0f);

    // Half a second of a loud tone leaves the echo, reverb, chorus and stretcher ringing.
    juce::AudioBuffer<float> buffer (2, block);
    for (int b = 0; b < 48; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.8f * std::sin (0.05f * (float) (b * block + i)));
        runBlock (buffer);
    }
    EXPECT_GT (runSilence (4), 0.01f) << "tails ring without a reset";

    rack->reset();
    EXPECT_EQ (runSilence (200), 0.0f);
}

// A reset must leave nothing of what was played: after it a rack sounds exactly like a fresh rack
// given the same reset and the same input. Four seconds and a half of sound before the reset fill
// the echo lines past their wrap-around; an echo time lengthened after the reset reads the deepest
// part of the line. The pitch stage runs at 0 semitones: at other pitches the stretcher's own reset
// keeps some state of what it shifted before (silence stays silent, but new sound comes out a
// little differently from a new stretcher's).
TEST_F (EffectRackTest, AfterAResetPlaysExactlyAsAFreshRack)
{
    struct Row
    {
        const char* name;
        float pitchMix, echoMix, spaceMix, chorusMix, warmthMix;
        float echoMsBefore, echoMsAfter;
        double secondsAfter;
    };
    const Row rows[] {
        { "echo and space", 0.0f, 60.0f, 50.0f, 0.0f, 0.0f, 200.0f, 200.0f, 1.0 },
        { "echo lengthened to the whole line", 0.0f, 100.0f, 30.0f, 0.0f, 0.0f, 300.0f, 4000.0f, 4.2 },
        { "all five", 100.0f, 50.0f, 50.0f, 50.0f, 50.0f, 250.0f, 250.0f, 1.0 },
    };

    // A tone with a little noise, different before and after the reset.
    auto fill = [] (juce::AudioBuffer<float>& buffer, juce::Random& random, int start)
    {
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i,
                                  0.6f * std::sin (0.021f * (float) (start + i) * (float) (ch + 1))
                                      + 0.1f * (random.nextFloat() - 0.5f));
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        rack = makeRack();
        setMixes (row.pitchMix, row.echoMix, row.spaceMix, row.chorusMix, row.warmthMix);
        set (EffectKind::pitch, EffectParam::attribute, 0.0f);
        set (EffectKind::space, EffectParam::attribute, 80.0f);
        set (EffectKind::echo, EffectParam::attribute, row.echoMsBefore);

        juce::AudioBuffer<float> buffer (2, block);
        juce::Random before (11);
        for (int b = 0; b < (int) (4.5 * rate) / block; ++b)
        {
            fill (buffer, before, b * block);
            runBlock (buffer);
        }
        rack->reset();

        set (EffectKind::echo, EffectParam::attribute, row.echoMsAfter);
        auto fresh = makeRack();
        fresh->updateParameters();
        fresh->reset();

        juce::Random after (23), afterToo (23);
        juce::AudioBuffer<float> expected (2, block);
        float peakDifferenceFromInput = 0.0f;
        for (int b = 0; b < (int) (row.secondsAfter * rate) / block; ++b)
        {
            fill (buffer, after, 7 * b * block);
            fill (expected, afterToo, 7 * b * block);
            const auto input = buffer.getSample (0, block - 1);
            runBlock (buffer);
            fresh->updateParameters();
            fresh->process (expected);
            peakDifferenceFromInput =
                std::max (peakDifferenceFromInput, std::abs (buffer.getSample (0, block - 1) - input));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i))
                        << "block " << b << " after the reset, channel " << ch << ", sample " << i;
        }
        EXPECT_GT (peakDifferenceFromInput, 0.01f) << "the effects are heard";
    }
}

TEST_F (EffectRackTest, AllocatesNothingWhileRunningSweepingThePitchOrResetting)
{
    // Under sanitizers allocations are not counted, but the same code still runs for the race checks.
    const bool counting = ThreadAllocationCounter::isAvailable();
    if (counting)
    {
        ThreadAllocationCounter probe;
        auto p = std::make_unique<int> (1);
        ASSERT_GT (probe.getCount(), 0) << "the counter must see allocations";
    }

    setMixes (100.0f, 50.0f, 50.0f, 50.0f, 50.0f);
    set (EffectKind::pitch, EffectParam::attribute, 7.0f);
    juce::AudioBuffer<float> buffer (2, block);
    auto fillTone = [&buffer, t = 0]() mutable
    {
        for (int i = 0; i < block; ++i, ++t)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * std::sin (0.03f * (float) t));
    };

    // Warm up: every stage has run once.
    for (int b = 0; b < 20; ++b)
    {
        fillTone();
        runBlock (buffer);
    }

    // Only the rack's own work is counted: parameter writes stand for the host's side.
    long allocations = 0;
    float semitones = -12.0f, step = 0.37f;
    for (int b = 0; b < 300; ++b)
    {
        // A new pitch every block, across the whole range and back.
        semitones += step;
        if (std::abs (semitones) > 12.0f)
        {
            step = -step;
            semitones += 2.0f * step;
        }
        set (EffectKind::pitch, EffectParam::attribute, semitones);
        fillTone();
        {
            ThreadAllocationCounter counter;
            runBlock (buffer);
            if (b % 100 == 99)
                rack->reset();
            allocations += counter.getCount();
        }
    }
    if (counting)
    {
        EXPECT_EQ (allocations, 0);
    }

    // The changes reached the running shifter.
    ASSERT_NE (rack->pitch.getShifter(), nullptr);
    EXPECT_NEAR (rack->pitch.getShifter()->getPitchRatio(), PitchFX::ratioFor (semitones), 1e-3f);
}
