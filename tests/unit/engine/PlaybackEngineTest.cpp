#include "engine/ReleaseCurve.h"
#include "support/EngineHarness.h"
#include "support/MarkedVariations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr int block = 256;

using MarkedVariations = Marked<EngineHarness>;

float peak (const juce::AudioBuffer<float>& b, int ch, int start, int length)
{
    return b.getMagnitude (ch, start, length);
}
} // namespace

TEST (PlaybackEngine, StepsThroughEnabledRowsAndCountsTriggers)
{
    struct Case
    {
        const char* name;
        std::initializer_list<bool> rows;
        int currentStep;
        std::vector<int> expectedSteps;
    };

    const Case cases[] {
        { "initial rows play steps 1..7 then wrap to 0", { true, false, false, false }, 0, { 1, 2, 3, 4, 5, 6, 7, 0 } },
        { "rows 0 and 2: the end of row 0 jumps to row 2", { true, false, true, false }, 7, { 16, 17 } },
        { "rows 0 and 2: the end of row 2 wraps to 0", { true, false, true, false }, 23, { 0, 1 } },
        { "a step in a disabled row restarts at the lowest", { true, false, true, false }, 10, { 0 } },
        { "no row enabled repeats the current step", { false, false, false, false }, 5, { 5, 5, 5 } },
        { "after a rewind the lowest enabled step plays", { false, true, false, true }, -1, { 8, 9 } },
        { "a single enabled step repeats itself", { false, false, false, true }, 31, { 24 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MarkedVariations e;
        e.setRows (c.rows);
        // Rows 1..3 name the variations backwards, so a step in the wrong row shows in the output.
        for (int s = stepsPerRow; s < numSteps; ++s)
            e.setPad (s, 8 - s % stepsPerRow);
        e.access.currentStep() = c.currentStep;

        for (size_t i = 0; i < c.expectedSteps.size(); ++i)
        {
            const int step = c.expectedSteps[i];
            const int expectedVariation = step < stepsPerRow ? step : 7 - step % stepsPerRow;
            EXPECT_EQ (e.playNote(), expectedVariation) << "note " << i;
            EXPECT_EQ (e.engine.getCurrentStep(), step) << "note " << i;
        }

        pumpMessages();
        EXPECT_EQ (e.playbackIndex(), (int) c.expectedSteps.size());
    }
}

TEST (PlaybackEngine, RewindFadesEverythingOutAndRestartsTheCount)
{
    MarkedVariations e;
    e.access.installSlot (3, 1, constantSound (2, 10 * block, 0.5f)); // a long take in variation 4
    e.access.installMainSample (constantSound (1, 10 * block, 0.25f));
    e.set (ParameterIDs::mix, 0.0f); // output = main sample only ...

    for (int i = 0; i < 3; ++i)
        e.playNote (24); // steps 1, 2, 3: variation 4 is playing its long take
    pumpMessages();
    EXPECT_EQ (e.playbackIndex(), 3);

    e.engine.rewind();
    EXPECT_EQ (e.playbackIndex(), 0);

    // The main sample and the variation fade out from the start of the next block, over the
    // release, and stay silent.
    e.set (ParameterIDs::mix, 100.0f);
    const int release = (int) std::lround (ReleaseCurve::seconds * 48000.0);
    auto out = e.run (block);
    EXPECT_NEAR (out.getSample (0, 0), 0.25f + 0.5f, 0.01f) << "the main sample and the long take";
    for (int i = 1; i < release; ++i)
        ASSERT_LE (out.getSample (0, i), out.getSample (0, i - 1)) << i;
    EXPECT_EQ (peak (out, 0, release, block - release), 0.0f);
    EXPECT_EQ (peak (out, 1, release, block - release), 0.0f);
    out = e.run (block);
    EXPECT_EQ (peak (out, 0, 0, block), 0.0f);
    EXPECT_FALSE (e.access.engine.isVariationActive (3));

    // The lowest enabled step plays next and the count starts again from 1.
    e.access.installMainSample ({});
    EXPECT_EQ (e.playNote (24), 0);
    pumpMessages();
    EXPECT_EQ (e.playbackIndex(), 1);
}

TEST (PlaybackEngine, NoValidStepOrPadOutsideOneToEightPlaysOnlyTheMainSample)
{
    struct Case
    {
        const char* name;
        int padValue;
        bool rewindWithNoRows;
    };
    const Case cases[] {
        { "pad value 0", 0, false },
        { "pad value 9", 9, false },
        { "pad value -3", -3, false },
        { "no row enabled after a rewind", 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MarkedVariations e;
        e.access.installMainSample (constantSound (1, 1000, 0.125f));
        e.setPad (1, c.padValue);
        if (c.rewindWithNoRows)
        {
            e.setRows ({ false, false, false, false });
            e.engine.rewind();
        }

        // Left and right are both the main sample alone.
        const auto out = e.run (block, { { 0, noteOn (24) } });
        EXPECT_NEAR (out.getSample (0, 0), 0.125f, 1e-6f);
        EXPECT_NEAR (out.getSample (1, 0), 0.125f, 1e-6f);
        for (int v = 0; v < numVariations; ++v)
            EXPECT_FALSE (e.access.engine.isVariationActive (v));

        pumpMessages();
        EXPECT_EQ (e.playbackIndex(), 1) << "the note still counts";
    }
}

TEST (PlaybackEngine, NoteStartsAtItsSamplePositionWhateverTheBlockLength)
{
    struct Case
    {
        int preparedBlock;
        int hostBlock;
        int position;
    };
    // The last cases send more than was prepared: the block is played in prepared-size pieces.
    const Case cases[] { { 256, 256, 0 }, { 256, 256, 100 }, { 256, 256, 255 },
                         { 256, 64, 63 }, { 256, 512, 300 }, { 100, 1000, 999 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.preparedBlock << "/" << c.hostBlock << " @" << c.position);
        EngineHarness e (c.preparedBlock);
        e.set (ParameterIDs::mix, 100.0f);
        e.access.installMainSample (rampSound (2, 5000));
        e.access.installSlot (1, 0, constantSound (1, 5000, 0.5f)); // mono take: left channel only

        const auto out = e.run (c.hostBlock, { { c.position, noteOn (24) } });

        EXPECT_EQ (peak (out, 0, 0, c.position), 0.0f);
        EXPECT_EQ (peak (out, 1, 0, c.position), 0.0f);
        for (int i = c.position; i < c.hostBlock; ++i)
        {
            const float main = (float) (i - c.position + 1) * 0.001f;
            ASSERT_NEAR (out.getSample (1, i), main, 1e-5f) << "sample " << i;
            ASSERT_NEAR (out.getSample (0, i), main + 0.5f, 1e-5f) << "sample " << i;
        }

        // Both voices carry on seamlessly into the next block.
        const auto next = e.run (c.preparedBlock);
        const float main = (float) (c.hostBlock - c.position + 1) * 0.001f;
        EXPECT_NEAR (next.getSample (1, 0), main, 1e-5f);
        EXPECT_NEAR (next.getSample (0, 0), main + 0.5f, 1e-5f);
    }
}

TEST (PlaybackEngine, NotesAtOrPastTheEndOfTheirBlockSoundLaterOnTime)
{
    // A note-on sent at sample `position` of the first block is heard from that moment of the
    // stream, whatever blocks carry it there: an empty block, or a position at or past the end.
    struct Case
    {
        const char* name;
        int prepared;
        std::vector<int> blocks;
        int position;
    };
    const Case cases[] {
        { "in an empty block", 64, { 0, 64 }, 0 },
        { "in an empty block, later", 64, { 0, 64 }, 5 },
        { "two empty blocks in a row", 64, { 0, 0, 64 }, 7 },
        { "at the end of the block", 64, { 64, 64 }, 64 },
        { "past the end of the block", 64, { 64, 64 }, 100 },
        { "past the next block as well", 64, { 64, 32, 64 }, 110 },
        { "past the end of a block longer than prepared", 100, { 250, 100 }, 260 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness e (c.prepared);
        e.access.installMainSample (rampSound (1, 5000));

        std::vector<float> heard;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const auto out = b == 0 ? e.run (c.blocks[b], { { c.position, noteOn (24) } }) : e.run (c.blocks[b]);
            for (int i = 0; i < out.getNumSamples(); ++i)
                heard.push_back (out.getSample (0, i));
        }

        ASSERT_GT ((int) heard.size(), c.position + 1);
        for (int i = 0; i < (int) heard.size(); ++i)
            ASSERT_NEAR (heard[(size_t) i], i < c.position ? 0.0f : (float) (i - c.position + 1) * 0.001f, 1e-6f)
                << "sample " << i;

        pumpMessages();
        EXPECT_EQ (e.playbackIndex(), 1) << "the note counts once";
    }
}

TEST (PlaybackEngine, NoteOffAtTheEndOfItsBlockReleasesFromTheStartOfTheNext)
{
    EngineHarness e (64);
    e.access.installMainSample (constantSound (1, 1000, 0.25f));

    auto out = e.run (64, { { 0, noteOn (24) }, { 64, noteOff (24) } });
    EXPECT_EQ (out.getSample (0, 63), 0.25f) << "released a block early";
    out = e.run (64);
    EXPECT_LT (out.getSample (0, 0), 0.25f);
    EXPECT_GT (out.getSample (0, 0), 0.24f);
    for (int b = 0; b < 4; ++b)
        out = e.run (64);
    EXPECT_EQ (peak (out, 0, 0, 64), 0.0f);
}

TEST (PlaybackEngine, NoteNumberSetsTheMainSampleSpeedWithLinearInterpolation)
{
    struct Case
    {
        int note;
        int soundingSamples; // of a 100-sample ramp
        int probe;
        float expected;
    };
    const Case cases[] {
        { 24, 100, 37, 0.038f }, // recorded speed: sample i is source sample i
        { 36, 50, 10, 0.021f }, // an octave up: every second sample, half as long
        { 12, 200, 3, 0.0025f }, // an octave down: halfway between source samples 1 and 2
        { 12, 200, 199, 0.05f }, // the last half-step fades towards silence past the end
        { 31, 67, 12, 0.001f + 0.001f * 12.0f * std::pow (2.0f, 7.0f / 12.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " probe " << c.probe);
        EngineHarness e;
        // The cheap reference reader, whose values are easy to state; the band-limited one is
        // measured in MainSampleRateTest.
        e.engine.setMainSampleQuality (dsp::BandLimitedInterpolator::Quality::linear);
        e.access.installMainSample (rampSound (1, 100));
        const auto out = e.run (block, { { 0, noteOn (c.note) } });

        EXPECT_NEAR (out.getSample (0, c.probe), c.expected, 1e-5f);
        EXPECT_GT (std::abs (out.getSample (0, c.soundingSamples - 1)), 0.0f);
        EXPECT_EQ (peak (out, 0, c.soundingSamples, block - c.soundingSamples), 0.0f);
        EXPECT_FALSE (e.access.mainVoice().active);
    }
}

TEST (PlaybackEngine, GainsScaleTheirOwnBus)
{
    // A mono main sample sounds in both channels, a mono take in the left one only: the right
    // channel is the main bus alone and the left one the main bus plus the variations.
    struct Case
    {
        const char* name;
        float input, mix, output, slotVolume;
        float mainFactor, variationFactor;
    };
    const float minus24 = std::pow (10.0f, -1.2f);
    const float plus6 = std::pow (10.0f, 0.3f);
    const Case cases[] {
        { "defaults: half the variations", 0.0f, 50.0f, 0.0f, 0.0f, 1.0f, 0.5f },
        { "mix 0 leaves only the main sample", 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f },
        { "input -24 dB lowers only the main sample", -24.0f, 100.0f, 0.0f, 0.0f, minus24, 1.0f },
        { "output +6 dB scales the sum", 0.0f, 100.0f, 6.0f, 0.0f, plus6, plus6 },
        { "slot volume +6 dB scales its take", 0.0f, 100.0f, 0.0f, 6.0f, 1.0f, plus6 },
        { "everything at once", 12.0f, 25.0f, -6.0f, -12.0f, plus6 * plus6 / plus6, 0.25f / plus6 / (plus6 * plus6) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness e;
        e.set (ParameterIDs::input, c.input);
        e.set (ParameterIDs::mix, c.mix);
        e.set (ParameterIDs::output, c.output);
        e.set (ParameterIDs::slotVolume (1, 2), c.slotVolume);
        e.access.installMainSample (constantSound (1, 1000, 0.1f));
        e.access.installSlot (1, 2, constantSound (1, 1000, 0.2f));

        const auto out = e.run (block, { { 0, noteOn (24) } });
        EXPECT_NEAR (out.getSample (1, 10), 0.1f * c.mainFactor, 1e-5f);
        EXPECT_NEAR (out.getSample (0, 10), 0.1f * c.mainFactor + 0.2f * c.variationFactor, 1e-5f);
    }
}

TEST (PlaybackEngine, MonoOutputTakesTheFirstChannelOfEverySound)
{
    EngineHarness e (block, 1);
    e.set (ParameterIDs::mix, 100.0f);
    auto stereo = constantSound (2, 1000, 0.1f);
    stereo.applyGain (1, 0, 1000, 5.0f); // the right channel must not be heard
    e.access.installMainSample (stereo);
    e.access.installSlot (1, 0, constantSound (2, 1000, 0.2f));

    const auto out = e.run (block, { { 0, noteOn (24) } });
    ASSERT_EQ (out.getNumChannels(), 1);
    EXPECT_NEAR (out.getSample (0, 20), 0.3f, 1e-6f);
}

TEST (PlaybackEngine, TwoNotesOfOneVariationInABlockEachStartOnTheirSample)
{
    MarkedVariations e; // takes of 64 samples
    e.setPad (2, 2); // steps 1 and 2 both play variation 2
    const float level = MarkedVariations::levelOf (1);
    ReleaseCurve curve;
    curve.prepare (48000.0);

    const auto out = e.run (block, { { 10, noteOn (60) }, { 50, noteOn (61) } });

    EXPECT_EQ (peak (out, 0, 0, 10), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 10), level);
    EXPECT_FLOAT_EQ (out.getSample (0, 49), level);
    // From the second note on, the take starts again at full level while its first start fades
    // out beside it until that one reaches its own last sample (64 - 40 samples later).
    for (int i = 0; i < 24; ++i)
        EXPECT_FLOAT_EQ (out.getSample (0, 50 + i), level + level * curve.gainAt (i)) << i;
    EXPECT_FLOAT_EQ (out.getSample (0, 50 + 24), level);
    EXPECT_FLOAT_EQ (out.getSample (0, 50 + 63), level);
    EXPECT_EQ (peak (out, 0, 50 + 64, block - 114), 0.0f);
    EXPECT_EQ (e.engine.getCurrentStep(), 2);
}

TEST (PlaybackEngine, ANoteOnAVariationStillPlayingRestartsItsTakesFromTheirStart)
{
    EngineHarness e;
    e.set (ParameterIDs::mix, 100.0f);
    e.access.installSlot (1, 0, rampSound (2, 4 * block));
    e.setPad (2, 2); // steps 1 and 2 both play variation 2

    const auto first = e.run (block, { { 0, noteOn (60) } });
    const auto second = e.run (block, { { 0, noteOn (61) } });

    ReleaseCurve curve;
    curve.prepare (48000.0);
    EXPECT_FLOAT_EQ (first.getSample (0, block - 1), (float) block * 0.001f);
    // From its start again, while what it played goes on from sample 257, fading.
    EXPECT_FLOAT_EQ (second.getSample (0, 0), 0.001f + 0.257f * curve.gainAt (0));
    EXPECT_FLOAT_EQ (second.getSample (0, 100), 0.101f + 0.357f * curve.gainAt (100));
    EXPECT_FLOAT_EQ (second.getSample (1, block - 1), (float) block * 0.001f);
}

TEST (PlaybackEngine, NoteOffOfTheHeldNoteReleasesTheMainSampleFromItsOwnSample)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage release;
        bool mainStops;
    };
    const Case cases[] {
        { "note-off of the held note", noteOff (24), true },
        { "note-on with velocity 0 of the held note", noteOn (24, 0), true },
        { "note-off on another channel still counts", juce::MidiMessage::noteOff (9, 24), true },
        { "note-off of another note", noteOff (25), false },
        { "a controller", juce::MidiMessage::controllerEvent (1, 64, 127), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness e;
        e.set (ParameterIDs::mix, 100.0f);
        e.access.installMainSample (constantSound (1, 10 * block, 0.1f));
        e.access.installSlot (1, 0, constantSound (1, 3 * block, 0.2f));

        e.run (block, { { 0, noteOn (24) } });
        auto out = e.run (block, { { 5, c.release } });
        EXPECT_NEAR (out.getSample (1, 4), 0.1f, 1e-6f) << "the sound before the event is untouched";
        EXPECT_NEAR (out.getSample (1, 5 + 240), c.mainStops ? 0.0f : 0.1f, 1e-6f) << "released over 5 ms";
        EXPECT_NEAR (out.getSample (0, 5 + 240) - out.getSample (1, 5 + 240), 0.2f, 1e-6f) << "the variation plays on";
    }
}

TEST (PlaybackEngine, VariationRestsOnceItsTakesEndAndItsBlockIsSilent)
{
    MarkedVariations e; // takes of 64 samples
    e.access.installSlot (2, 1, constantSound (2, block + 100, 0.3f));

    e.run (block, { { 200, noteOn (60) } }); // variation 2: only its 64-sample take
    EXPECT_TRUE (e.access.engine.isVariationActive (1)) << "its take runs into the next block";
    auto out = e.run (block);
    EXPECT_NEAR (out.getSample (0, 7), MarkedVariations::levelOf (1), 1e-6f);
    EXPECT_EQ (peak (out, 0, 8, block - 8), 0.0f);
    EXPECT_TRUE (e.access.engine.isVariationActive (1)) << "the take ended in a block that was not silent";
    e.run (block);
    EXPECT_FALSE (e.access.engine.isVariationActive (1));

    e.run (block, { { 0, noteOn (60) } }); // variation 3: a take longer than the block
    e.run (block);
    EXPECT_TRUE (e.access.engine.isVariationActive (2));
    e.run (block);
    EXPECT_FALSE (e.access.engine.isVariationActive (2));

    // A variation without takes becomes active and rests in the block of its note.
    e.access.installSlot (3, 0, {});
    out = e.run (block, { { 0, noteOn (60) } });
    EXPECT_EQ (peak (out, 0, 0, block), 0.0f);
    EXPECT_FALSE (e.access.engine.isVariationActive (3));
}

TEST (PlaybackEngine, MainSampleArrivesLatencySamplesLateAcrossUnevenBlocks)
{
    for (int latency : { 0, 37, 300 })
    {
        SCOPED_TRACE (latency);
        EngineHarness e;
        auto& a = e.access;
        a.setMainDelay (latency);
        a.installMainSample (rampSound (2, 5000));

        // Blocks shorter than prepared, of changing sizes; the host's buffer is larger than the
        // block it asks for, and nothing past the block may be written.
        std::vector<float> heard;
        const int lengths[] { 100, 256, 17, 1, 200, 256, 64 };
        bool first = true;
        for (int n : lengths)
        {
            juce::AudioBuffer<float> host (2, block);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (host.getWritePointer (ch), 7.0f, block);

            juce::AudioBuffer<float> view (host.getArrayOfWritePointers(), 2, 0, n);
            juce::MidiBuffer midi;
            if (first)
                midi.addEvent (noteOn (24), 0);
            first = false;
            e.engine.process (view, midi);

            for (int i = 0; i < n; ++i)
                heard.push_back (host.getSample (1, i));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = n; i < block; ++i)
                    ASSERT_EQ (host.getSample (ch, i), 7.0f);
        }

        for (size_t i = 0; i < heard.size(); ++i)
        {
            const float expected = (int) i < latency ? 0.0f : (float) ((int) i - latency + 1) * 0.001f;
            ASSERT_NEAR (heard[i], expected, 1e-5f) << "output sample " << i;
        }
    }
}

TEST (PlaybackEngine, WithEffectsOffTakesPlayDryAcrossBlocksAndRestAfterTheirEnd)
{
    for (float effects : { 0.0f, 0.49f })
    {
        SCOPED_TRACE (effects);
        EngineHarness e;
        e.set (ParameterIDs::effectsOn, effects);
        e.set (ParameterIDs::mix, 100.0f);
        e.set (ParameterIDs::slotVolume (1, 0), 6.0f);
        e.access.installSlot (1, 0, rampSound (2, 600));
        e.access.installSlot (1, 1, constantSound (1, 300, 0.5f));
        // The variation's rack is set fully wet, and is not heard while the effects are off.
        e.set (ParameterIDs::effect (1, EffectKind::echo, EffectParam::mix), 100.0f);
        e.set (ParameterIDs::effect (1, EffectKind::warmth, EffectParam::mix), 100.0f);
        const float plus6 = std::pow (10.0f, 0.3f);

        // Nothing of a rack sounds without effects and latency: the variation rests as its takes end.
        const bool activeAfter[] { true, true, false, false };
        for (int b = 0; b < 4; ++b)
        {
            const auto out = b == 0 ? e.run (block, { { 100, noteOn (60) } }) : e.run (block);
            for (int i = 0; i < block; ++i)
            {
                const int t = b * block + i - 100; // samples since the note
                const float ramp = t >= 0 && t < 600 ? plus6 * (float) (t + 1) * 0.001f : 0.0f;
                const float mono = t >= 0 && t < 300 ? 0.5f : 0.0f;
                ASSERT_NEAR (out.getSample (1, i), ramp, 1e-5f) << "block " << b << " sample " << i;
                ASSERT_NEAR (out.getSample (0, i), ramp + mono, 1e-5f) << "block " << b << " sample " << i;
            }
            EXPECT_EQ (e.access.engine.isVariationActive (1), activeAfter[b]) << "block " << b;
        }
        EXPECT_FALSE (e.access.effectsWereOn());
    }
}

TEST (PlaybackEngine, AVariationGetsItsEffectsWithItsFirstTakeAndSoundsAsIfItHadThemAllAlong)
{
    // Four ways a variation's rack comes to have its pitch shifter and echo lines: a take handed
    // over after prepare, the loader's thread asking for them before it hands the take over, a
    // prepare at a new rate that finds a take there, and the first prepare finding a take that came
    // before it (a host restores a project, then prepares). All must sound the same, sample for sample.
    enum class Way
    {
        takeBeforeANewRate,
        takeAfterPrepare,
        equippedByTheLoader,
        takeBeforeTheFirstPrepare
    };

    auto render = [] (Way way, std::vector<bool>* equippedBefore, std::vector<bool>* equippedAfter)
    {
        EngineHarness e (block, 2,
                         way == Way::takeBeforeANewRate          ? 44100.0
                         : way == Way::takeBeforeTheFirstPrepare ? EngineHarness::notPrepared
                                                                 : 48000.0);
        e.set (ParameterIDs::mix, 100.0f);
        e.set (ParameterIDs::effectsOn, 1.0f);
        e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::attribute), 7.0f);
        e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::mix), 50.0f);
        e.set (ParameterIDs::effect (1, EffectKind::echo, EffectParam::attribute), 20.0f);
        e.set (ParameterIDs::effect (1, EffectKind::echo, EffectParam::mix), 50.0f);

        auto racksEquipped = [&e]
        {
            std::vector<bool> equipped;
            for (auto& rack : e.access.effectRacks())
                equipped.push_back (rack.isEquipped());
            return equipped;
        };
        if (equippedBefore != nullptr)
            *equippedBefore = racksEquipped();

        if (way == Way::equippedByTheLoader)
            e.engine.equipRack (1);
        auto take = impulseSound (2, 64);
        e.engine.installSlot (1, 0, take, 48000.0); // recorded at the rate it plays at
        juce::AudioBuffer<float> noSamples (2, 0);
        e.engine.installSlot (2, 0, noSamples, 48000.0); // a take of no samples builds nothing
        if (way == Way::takeBeforeANewRate || way == Way::takeBeforeTheFirstPrepare)
            e.engine.prepare (48000.0, block, 2);
        if (equippedAfter != nullptr)
            *equippedAfter = racksEquipped();

        std::vector<float> heard;
        for (int b = 0; b < 40; ++b)
        {
            const auto out = b == 0 ? e.run (block, { { 10, noteOn (24) } }) : e.run (block);
            heard.insert (heard.end(), out.getReadPointer (1), out.getReadPointer (1) + block);
        }
        return heard;
    };

    std::vector<bool> before, after;
    const auto reference = render (Way::takeAfterPrepare, &before, &after);
    EXPECT_EQ (before, std::vector<bool> (numVariations, false)) << "nothing is built for variations without takes";
    auto expected = std::vector<bool> (numVariations, false);
    expected[1] = true;
    EXPECT_EQ (after, expected) << "only the variation that got a take has its effects";

    // The echo and the shifted signal are there: sound comes long after the impulse and its latency.
    const int latency = dsp::PitchFX::latencyFor (48000.0);
    const auto late = std::max_element (reference.begin() + 10 + latency + 200, reference.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_GT (std::abs (*late), 0.01f) << "the echo's repeats";

    for (auto way : { Way::takeBeforeANewRate, Way::equippedByTheLoader, Way::takeBeforeTheFirstPrepare })
    {
        std::vector<bool> equipped;
        const auto heard = render (way, nullptr, &equipped);
        EXPECT_EQ (equipped, expected) << (int) way;
        ASSERT_EQ (heard.size(), reference.size());
        for (size_t i = 0; i < heard.size(); ++i)
            ASSERT_EQ (heard[i], reference[i]) << "way " << (int) way << ", sample " << i;
    }
}

// At the longest echo time the repeats are two seconds apart, with silence in the line between
// them: the variation keeps running through every gap, sounds each repeat 6 dB under the last, and
// comes to rest once they have died away.
TEST (PlaybackEngine, AVariationAtTheLongestEchoTimeRingsOutEveryRepeatThenRests)
{
    constexpr double rate = 48000.0;
    EngineHarness e (512, 2, rate);
    e.set (ParameterIDs::mix, 100.0f);
    e.set (ParameterIDs::effect (1, EffectKind::echo, EffectParam::attribute), 2000.0f); // the knob's end
    e.set (ParameterIDs::effect (1, EffectKind::echo, EffectParam::mix), 50.0f);
    for (auto other : { EffectKind::space, EffectKind::chorus, EffectKind::warmth })
        e.set (ParameterIDs::effect (1, other, EffectParam::mix), 0.0f);
    e.access.installSlot (1, 0, constantSound (2, 480, 0.5f)); // 10 ms

    int restedAt = -1;
    const int length = 50 * (int) rate;
    const auto out = e.render (
        { { 0, noteOn (60) } }, length, [] (int) { return 512; },
        [&] (int start)
        {
            if (restedAt < 0 && start > 0 && ! e.access.engine.isVariationActive (1))
                restedAt = start;
        });
    const int delay = e.access.effectRacks()[1].echo.delaySamples;
    ASSERT_EQ (delay, 2 * (int) rate);

    // The note at the dry half of the mix; the first repeat as loud at the wet half, each later one
    // 6 dB under the one before.
    float previous = out.getMagnitude (0, 0, 480);
    ASSERT_GT (previous, 0.0f);
    for (int n = 1; n <= 12; ++n)
    {
        SCOPED_TRACE (testing::Message() << "repeat " << n);
        const auto repeat = out.getMagnitude (0, n * delay, 480);
        EXPECT_NEAR (repeat / previous, 0.501f, 0.005f);
        EXPECT_EQ (out.getMagnitude (0, n * delay - 2000, 1000), 0.0f) << "the gap before it";
        previous = repeat;
    }
    // What goes back into the line is audible (1e-5) up to the 14th repeat; the variation rests one
    // whole delay after that.
    EXPECT_GT (restedAt, 15 * delay);
    EXPECT_LT (restedAt, 16 * delay);
}

// A host may hand over more channels than it prepared for: the prepared ones play, the others stay
// silent, and nothing is read or written past what prepare sized.
TEST (PlaybackEngine, ABlockWithMoreChannelsThanPreparedPlaysThePreparedOnes)
{
    EngineHarness e (256, 2, 48000.0);
    e.set (ParameterIDs::mix, 100.0f);
    e.access.installMainSample (constantSound (2, 4800, 0.25f));
    e.access.installSlot (1, 0, constantSound (2, 4800, 0.25f));

    juce::AudioBuffer<float> wide (6, 256);
    wide.clear();
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (60), 0);
    e.engine.process (wide, midi);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_GT (wide.getMagnitude (ch, 0, 256), 0.1f) << "channel " << ch;
    for (int ch = 2; ch < 6; ++ch)
        EXPECT_EQ (wide.getMagnitude (ch, 0, 256), 0.0f) << "channel " << ch;
}
