// The pitch stage with takes transposed ahead of time: onsets in time at every pitch, the same
// output at every block size, hand-overs between the shifter and the transposed takes without a
// jump, and nothing of a replaced take or a left pitch heard after the switch.
#include "support/EngineHarness.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int variation = 1; // the first note's
constexpr int noteAt = 24000;

enum class Shape
{
    noiseBurst,
    drumHit
};

/** A 0.2 s burst of white noise, or a hit: a noise crack and a 180 Hz body, both decaying. */
juce::AudioBuffer<float> onsetSound (Shape shape)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int length = (int) (0.3 * rate);
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / rate;
        float x = 0.0f;
        if (shape == Shape::noiseBurst)
            x = t < 0.2 ? 0.5f * noise (random) : 0.0f;
        else
            x = (float) (0.4 * std::exp (-t / 0.01) * noise (random)
                         + 0.6 * std::exp (-t / 0.06) * std::sin (juce::MathConstants<double>::twoPi * 180.0 * t));
        b.setSample (0, i, x);
        b.setSample (1, i, x);
    }
    return b;
}

/** A sum of three sines: smooth, so that any jump in the output is the engine's. The right channel
    at its own frequency where one is given. */
juce::AudioBuffer<float> toneSound (double frequency, double seconds, double rightFrequency = 0.0)
{
    const int length = (int) (seconds * rate);
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto f = ch == 1 && rightFrequency > 0.0 ? rightFrequency : frequency;
        for (int i = 0; i < length; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * f * i / rate;
            b.setSample (
                ch, i, (float) (0.3 * std::sin (phase) + 0.1 * std::sin (2.0 * phase) + 0.05 * std::sin (3.0 * phase)));
        }
    }
    return b;
}

struct PitchedVariation : EngineHarness
{
    PitchedVariation (float semitones, float pitchMix, int block = 512)
        : EngineHarness (block, 2, rate)
    {
        set (ParameterIDs::mix, 100.0f);
        setPitch (semitones);
        set (ParameterIDs::effect (variation, EffectKind::pitch, EffectParam::mix), pitchMix);
        for (int step = 0; step < 32; ++step)
            setPad (step, variation + 1); // every note plays the variation
    }

    void setPitch (float semitones)
    {
        set (ParameterIDs::effect (variation, EffectKind::pitch, EffectParam::attribute), semitones);
    }

    dsp::PitchFX& stage() { return access.effectRacks()[(size_t) variation].pitch; }

    /** Replaces the take of a slot, as a load does mid-play, with its transposition made beside it. */
    void replaceTake (int slot, juce::AudioBuffer<float> take, float semitones)
    {
        PlaybackEngine::TransposedTake shifted { dsp::TakeTransposer::transpose (take, rate, semitones), semitones,
                                                 rate };
        engine.installSlot (variation, slot, take, rate, nullptr, &shifted);
    }
};

float peakOf (const juce::AudioBuffer<float>& b, int start, int end)
{
    return b.getMagnitude (0, start, end - start);
}

/** The first sample at which the 2 ms RMS envelope of channel 0 (centred) reaches half its highest value. */
int envelopeHalfPeak (const juce::AudioBuffer<float>& b)
{
    constexpr int window = 96;
    const auto* x = b.getReadPointer (0);
    std::vector<double> envelope ((size_t) b.getNumSamples(), 0.0);
    double sum = 0.0, highest = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        sum += (double) x[i] * x[i];
        if (i >= window)
            sum -= (double) x[i - window] * x[i - window];
        envelope[(size_t) i] = std::sqrt (std::max (0.0, sum) / window);
        highest = std::max (highest, envelope[(size_t) i]);
    }
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (envelope[(size_t) i] >= 0.5 * highest)
            return i - window / 2; // the window's middle
    return -1;
}

/** The largest step from one sample to the next in a channel (0 unless named) over [start, end). */
float largestStep (const juce::AudioBuffer<float>& b, int start, int end, int channel = 0)
{
    float largest = 0.0f;
    for (int i = std::max (1, start); i < end; ++i)
        largest = std::max (largest, std::abs (b.getSample (channel, i) - b.getSample (channel, i - 1)));
    return largest;
}

double rmsOf (const juce::AudioBuffer<float>& b, int start, int length)
{
    return b.getRMSLevel (0, start, length);
}
} // namespace

TEST (TransposedTakes, OnsetsAreInTimeAtEveryPitch)
{
    for (auto shape : { Shape::noiseBurst, Shape::drumHit })
    {
        const auto take = onsetSound (shape);
        for (int semitones = -12; semitones <= 12; ++semitones)
        {
            SCOPED_TRACE (testing::Message() << (shape == Shape::noiseBurst ? "noise burst" : "drum hit") << " at "
                                             << semitones << " semitones");
            auto render = [&] (float pitchMix, int& onset)
            {
                PitchedVariation e ((float) semitones, pitchMix);
                e.access.installSlot (variation, 0, take);
                EXPECT_TRUE (e.access.transposeSlot (variation, 0, (float) semitones));
                onset = noteAt + e.engine.getWantedLatencySamples();
                auto out =
                    e.render ({ { noteAt, noteOn (60) } }, onset + take.getNumSamples(), [] (int) { return 512; });
                EXPECT_FALSE (e.stage().isShifterRunning()) << "the transposed take alone makes the wet sound";
                return out;
            };

            int onset = 0;
            const auto wet = render (100.0f, onset);
            ASSERT_GT (onset, noteAt);
            const auto peak = peakOf (wet, onset, wet.getNumSamples());
            ASSERT_GT (peak, 0.05f);
            EXPECT_LE (peakOf (wet, 0, onset), 0.01f * peak) << "sound before the note (-40 dB)";
            EXPECT_NEAR (envelopeHalfPeak (wet), onset, 96) << "the envelope's half peak (2 ms)";

            // A transposed take keeps the take's level: no louder, and no quieter than an octave's
            // shift of white noise leaves (the half of its band that moves past the top).
            const auto level = juce::Decibels::gainToDecibels (rmsOf (wet, onset, take.getNumSamples())
                                                               / rmsOf (take, 0, take.getNumSamples()));
            EXPECT_LT (level, 1.5) << "louder than the take";
            EXPECT_GT (level, -6.0) << "quieter than the take";

            // At mix 50 the take and its transposition start on the same sample: half of each.
            int halfOnset = 0;
            const auto half = render (50.0f, halfOnset);
            ASSERT_EQ (halfOnset, onset);
            float error = 0.0f;
            for (int i = 0; i < half.getNumSamples(); ++i)
            {
                const auto dry = i >= onset ? take.getSample (0, i - onset) : 0.0f;
                error = std::max (error, std::abs (half.getSample (0, i) - 0.5f * (wet.getSample (0, i) + dry)));
            }
            EXPECT_LE (error, 1.0e-5f * peak) << "the dry and the shifted take apart";
        }
    }
}

TEST (TransposedTakes, PitchAtRestSoundsTheSameAtEveryBlockSize)
{
    const auto take = toneSound (220.0, 0.7);
    const std::vector<TimedMessage> notes { { 1000, noteOn (60) },
                                            { 20000, noteOn (62) },
                                            { 20001, noteOn (64) },
                                            { 47999, noteOn (60) } };
    const int length = 3 * (int) rate;

    juce::AudioBuffer<float> reference;
    for (auto blockSizes : std::vector<std::vector<int>> { { 64 }, { 512 }, { 4096 }, { 4096, 1, 333, 64 } })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSizes.front() << " (" << blockSizes.size()
                                         << " sizes)");
        PitchedVariation e (7.0f, 50.0f, 4096);
        e.set (ParameterIDs::effect (variation, EffectKind::echo, EffectParam::mix), 30.0f);
        e.access.installSlot (variation, 0, take);
        e.access.installSlot (variation, 2, toneSound (330.0, 0.4));
        ASSERT_TRUE (e.access.transposeSlot (variation, 0, 7.0f));
        ASSERT_TRUE (e.access.transposeSlot (variation, 2, 7.0f));

        const auto out = e.render (notes, length, [&] (int b) { return blockSizes[(size_t) b % blockSizes.size()]; });
        if (reference.getNumSamples() == 0)
        {
            reference = out;
            ASSERT_GT (reference.getMagnitude (0, length), 0.1f);
            continue;
        }
        float difference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                difference = std::max (difference, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_LE (difference, 1.0e-5f * reference.getMagnitude (0, length)) << "more than -100 dB of the peak";
    }
}

TEST (TransposedTakes, ShifterAndTransposedTakesHandOverWithoutAJump)
{
    // The take sounds through the shifter, the transposed takes arrive while it plays, then the pitch
    // moves on while it still plays: each switch is a crossfade, never a step.
    PitchedVariation e (7.0f, 100.0f, 256);
    e.access.installSlot (variation, 0, toneSound (220.0, 4.0));
    const int latency = e.engine.getWantedLatencySamples();
    const int handOver = 188 * 256, pitchMoves = 375 * 256, length = 3 * (int) rate + latency;

    bool shifterRanBeforeHandOver = false, shifterRestedAfterHandOver = false;
    const auto out = e.render (
        { { 0, noteOn (60) } }, length, [] (int) { return 256; },
        [&] (int start)
        {
            if (start == handOver)
            {
                shifterRanBeforeHandOver = e.stage().isShifterRunning();
                ASSERT_TRUE (e.access.transposeSlot (variation, 0, 7.0f));
            }
            if (start == pitchMoves)
            {
                shifterRestedAfterHandOver = ! e.stage().isShifterRunning();
                e.setPitch (5.0f);
            }
        });
    EXPECT_TRUE (shifterRanBeforeHandOver);
    EXPECT_TRUE (shifterRestedAfterHandOver);
    EXPECT_TRUE (e.stage().isShifterRunning()) << "the pitch moved on: the shifter plays again";
    EXPECT_EQ (e.stage().getTransposedShare(), 0.0f);

    // The signal's own steepest step, through the shifter and through the transposed take alone.
    const int settle = latency + 8192;
    const auto ownStep =
        std::max (largestStep (out, settle, handOver), largestStep (out, handOver + settle, pitchMoves));
    ASSERT_GT (ownStep, 0.0f);
    EXPECT_LE (largestStep (out, settle, length), 1.25f * ownStep) << "a jump where the sources change";
    EXPECT_GT (rmsOf (out, pitchMoves + settle, 4096), 0.1) << "the shifter took over without a gap";
}

TEST (TransposedTakes, ARestartedOrReplacedTakeFadesOutOfItsTranspositionWithoutAJump)
{
    // A note restarts a transposed stereo take (each channel its own tone) beside another take,
    // then the take is replaced (with a transposition of its own) while both play: the take that
    // was playing fades out of its transposition (the wet path, all that is heard at mix 100) and
    // out of its own, each channel from its own channel.
    for (float pitchMix : { 100.0f, 50.0f })
    {
        SCOPED_TRACE (testing::Message() << "pitch mix " << pitchMix);
        PitchedVariation e (7.0f, pitchMix, 256);
        e.access.installSlot (variation, 0, toneSound (220.0, 1.0, 330.0));
        e.access.installSlot (variation, 1, toneSound (500.0, 1.0));
        ASSERT_TRUE (e.access.transposeSlot (variation, 0, 7.0f));
        ASSERT_TRUE (e.access.transposeSlot (variation, 1, 7.0f));
        const int latency = e.engine.getWantedLatencySamples();
        const int restart = 20000, replaced = 118 * 256, length = replaced + latency + 8192;

        const auto out = e.render (
            { { 1000, noteOn (60) }, { restart, noteOn (60) } }, length, [] (int) { return 256; },
            [&] (int start)
            {
                if (start == replaced)
                    e.replaceTake (0, toneSound (150.0, 1.0), 7.0f);
            });
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (testing::Message() << "channel " << ch);
            const auto ownStep = largestStep (out, 1000 + latency + 256, restart + latency - 256, ch);
            ASSERT_GT (ownStep, 0.0f);
            EXPECT_LE (largestStep (out, restart + latency - 256, replaced + latency - 256, ch), 1.25f * ownStep)
                << "a jump where the take restarts";
            EXPECT_LE (largestStep (out, replaced + latency - 256, length, ch), 1.25f * ownStep)
                << "a jump where the take is replaced";
        }
    }
}

TEST (TransposedTakes, AReplacedTakeFadesOutFromWhereItWasInBothPaths)
{
    // The take replaced mid-sound goes on from the very sample it had reached, only fading: the
    // output over the fade is the output without the replacement times a gain that falls smoothly
    // from 1 to 0, in the transposed path (mix 100) and with the dry take beside it (mix 50).
    for (float pitchMix : { 100.0f, 50.0f })
    {
        SCOPED_TRACE (testing::Message() << "pitch mix " << pitchMix);
        const int replaced = 118 * 256;
        auto render = [&] (bool replace, int& latency)
        {
            PitchedVariation e (7.0f, pitchMix, 256);
            e.access.installSlot (variation, 0, toneSound (220.0, 1.0, 330.0));
            EXPECT_TRUE (e.access.transposeSlot (variation, 0, 7.0f));
            latency = e.engine.getWantedLatencySamples();
            return e.render (
                { { 1000, noteOn (60) } }, replaced + latency + 8192, [] (int) { return 256; },
                [&] (int start)
                {
                    if (replace && start == replaced)
                    {
                        auto silence = juce::AudioBuffer<float> (2, 48000);
                        silence.clear();
                        PlaybackEngine::TransposedTake shifted { silence, 7.0f, rate };
                        e.engine.installSlot (variation, 0, silence, rate, nullptr, &shifted);
                    }
                });
        };
        int latency = 0;
        const auto plain = render (false, latency);
        const auto faded = render (true, latency);

        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (testing::Message() << "channel " << ch);
            float lastGain = 1.0f, steepest = 0.0f;
            int lastAt = replaced + latency - 65;
            bool reachedSilence = false;
            for (int i = lastAt + 1; i < faded.getNumSamples(); ++i)
            {
                const auto heard = plain.getSample (ch, i);
                if (std::abs (heard) < 0.05f)
                    continue; // the gain is read where the sound is well above its rounding
                const auto gain = faded.getSample (ch, i) / heard;
                ASSERT_GE (gain, -1.0e-3f) << "sample " << i;
                ASSERT_LE (gain, lastGain + 1.0e-3f) << "the fade rose again at sample " << i;
                steepest = std::max (steepest, (lastGain - gain) / (float) (i - lastAt));
                lastGain = gain;
                lastAt = i;
                reachedSilence = reachedSilence || gain < 1.0e-3f;
            }
            EXPECT_TRUE (reachedSilence);
            // A 5 ms raised cosine falls by at most 0.0066 a sample at 48 kHz.
            EXPECT_LT (steepest, 0.01f) << "the fade falls in steps: not the samples the take had reached";
        }
    }
}

TEST (TransposedTakes, ANoteAfterARewindPlaysAsTheFirstNoteOfAFreshEngine)
{
    // A rewind fades the sounding variation out and stops it; its next note plays its transposed
    // take exactly as the first note of an engine that never played.
    const int second = 40000;
    auto render = [&] (bool playedBefore)
    {
        PitchedVariation e (7.0f, 100.0f, 256);
        e.access.installSlot (variation, 0, toneSound (220.0, 1.0));
        EXPECT_TRUE (e.access.transposeSlot (variation, 0, 7.0f));
        std::vector<TimedMessage> notes { { second, noteOn (60) } };
        if (playedBefore)
            notes.insert (notes.begin(), { 0, noteOn (60) });
        auto out = e.render (
            notes, second + e.engine.getWantedLatencySamples() + 8192, [] (int) { return 256; },
            [&] (int start)
            {
                if (playedBefore && start == 40 * 256)
                    e.engine.rewind();
            });
        EXPECT_FALSE (e.stage().isShifterRunning());
        return out;
    };
    const auto fresh = render (false);
    const auto afterRewind = render (true);
    ASSERT_GT (fresh.getMagnitude (0, second, fresh.getNumSamples() - second), 0.1f);
    float difference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = second; i < fresh.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (afterRewind.getSample (ch, i) - fresh.getSample (ch, i)));
    EXPECT_LE (difference, 1.0e-6f);
}

TEST (TransposedTakes, NothingOfAReplacedTakeOrALeftPitchIsHeardAfterTheSwitch)
{
    // Take A (220 Hz) plays an octave up from its transposition; it is replaced, with its own
    // transposition, by take B (150 Hz) and the next note plays B; later the pitch moves to +7 and
    // the shifter plays B until B's transposition at +7 arrives.
    PitchedVariation e (12.0f, 100.0f, 256);
    e.access.installSlot (variation, 0, toneSound (220.0, 4.0));
    ASSERT_TRUE (e.access.transposeSlot (variation, 0, 12.0f));
    const int latency = e.engine.getWantedLatencySamples();

    const int replaced = 24064, secondNote = 24320, pitchMoves = 72192, transposedAgain = 120064;
    const int length = 168000 + latency;
    const auto out = e.render (
        { { 0, noteOn (60) }, { secondNote, noteOn (60) } }, length, [] (int) { return 256; },
        [&] (int start)
        {
            if (start == replaced)
                e.replaceTake (0, toneSound (150.0, 4.0), 12.0f);
            if (start == pitchMoves)
                e.setPitch (7.0f);
            if (start == transposedAgain)
            {
                ASSERT_TRUE (e.access.transposeSlot (variation, 0, 7.0f));
            }
        });

    std::vector<float> x (out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
    auto power = [&x] (int start, double frequency) { return tonePower (x, start, frequency, rate); };

    const auto sevenUp = std::pow (2.0, 7.0 / 12.0);
    // A an octave up before; only B an octave up once A's release has passed through the latency.
    EXPECT_GT (power (latency + 4096, 440.0), 1000.0 * power (latency + 4096, 300.0));
    const int afterReplace = secondNote + latency + 4096;
    EXPECT_GT (power (afterReplace, 300.0), 1.0e5 * power (afterReplace, 440.0)) << "take A still heard";
    // At +7 through the shifter, then through B's new transposition: nothing an octave up.
    for (int start : { pitchMoves + latency + 8192, transposedAgain + latency + 8192 })
    {
        SCOPED_TRACE (start);
        EXPECT_GT (power (start, 150.0 * sevenUp), 1.0e4 * power (start, 300.0)) << "the left pitch still heard";
    }
    EXPECT_FALSE (e.stage().isShifterRunning());
}

TEST (TransposedTakes, PitchOnTheMoveSoundsTheSameAtEveryBlockSize)
{
    // No transpositions: the shifter plays throughout while the knob jumps between +7 and -3 every
    // 8192 samples (where blocks of every size begin), through sounding takes.
    juce::AudioBuffer<float> reference;
    for (int block : { 512, 16, 64, 333, 4096 })
    {
        SCOPED_TRACE (testing::Message() << block << "-sample blocks");
        PitchedVariation e (7.0f, 50.0f, 4096);
        e.access.installSlot (variation, 0, toneSound (220.0, 0.7));
        float semitones = 7.0f;
        const auto out = e.render (
            { { 1000, noteOn (60) }, { 40000, noteOn (60) } }, 2 * (int) rate,
            [block] (int b) { return block == 333 ? (b % 2 == 0 ? 333 : 8192 - 333) : block; },
            [&] (int start)
            {
                if (start > 0 && start % 8192 == 0)
                {
                    semitones = semitones > 0.0f ? -3.0f : 7.0f;
                    e.setPitch (semitones);
                }
            });
        EXPECT_EQ (e.stage().getShifter()->getShortfall(), 0u);
        if (reference.getNumSamples() == 0)
        {
            reference = out;
            continue;
        }
        EXPECT_TRUE (sameAudio (out, reference));
    }
}
