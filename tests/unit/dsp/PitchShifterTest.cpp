#include "dsp/FastRubberBandPitchShifter.h"
#include "dsp/PitchFX.h"
#include "support/AllocationCounter.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace marvoli::dsp;

namespace
{
using Stretcher = RubberBand::RubberBandStretcher;

constexpr auto smoothing = Stretcher::OptionSmoothingOn;
constexpr auto formants = Stretcher::OptionFormantPreserved;

juce::dsp::ProcessSpec specFor (double rate, int block = 512, int channels = 2)
{
    return { rate, (juce::uint32) block, (juce::uint32) channels };
}

/** The strongest frequency in the last 32768 samples (Hann window, magnitude spectrum peak). */
double dominantFrequency (const std::vector<float>& x, double rate)
{
    constexpr int order = 15, size = 1 << order;
    std::vector<float> data (2 * size, 0.0f);
    std::copy (x.end() - size, x.end(), data.begin());
    juce::dsp::WindowingFunction<float> (size, juce::dsp::WindowingFunction<float>::hann)
        .multiplyWithWindowingTable (data.data(), size);
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    const auto peak = std::max_element (data.begin() + 1, data.begin() + size / 2);
    return (double) (peak - data.begin()) * rate / size;
}

/** Feeds `seconds` of a generated signal through the stage in blocks; returns channel `outChannel`. */
template <typename Generator>
std::vector<float> render (PitchFX& fx, int channels, int block, int total, Generator&& generate, int outChannel = 0)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (channels, block);
    for (int pos = 0; pos < total; pos += block)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, generate (ch, pos + i));
        fx.process (buffer);
        out.insert (out.end(), buffer.getReadPointer (outChannel), buffer.getReadPointer (outChannel) + block);
    }
    return out;
}
} // namespace

TEST (FastRubberBandPitchShifter, SettingsFollowTheSampleRate)
{
    struct Row
    {
        int rate;
        size_t block, latency, bufferSize;
        bool formantsKept;
    };
    const Row rows[] {
        { 8000, 256, 432, 2736, false },      { 22050, 256, 1135, 3439, false },    { 31999, 256, 1632, 3936, false },
        { 32000, 512, 1980, 4540, true },     { 44100, 512, 1980, 4540, true },     { 48000, 512, 1980, 4540, true },
        { 48001, 512, 3896, 6456, true },     { 96000, 512, 3896, 6456, true },     { 96001, 1024, 7792, 10864, false },
        { 176400, 1024, 7792, 10864, false }, { 192000, 1024, 7792, 10864, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        const FastRubberBandPitchShifter shifter (row.rate, 2, 1.5f);
        EXPECT_EQ (shifter.getSampleRate(), row.rate);
        EXPECT_EQ (shifter.getBlockSize(), row.block);
        EXPECT_EQ (shifter.getLatency(), row.latency);
        EXPECT_EQ (shifter.getBufferSize(), row.bufferSize);

        const auto options = shifter.getOptions();
        EXPECT_NE (options & Stretcher::OptionProcessRealTime, 0);
        EXPECT_EQ ((options & formants) != 0, row.formantsKept);
        EXPECT_EQ (options & smoothing, 0) << "smoothing makes start-up spikes";
        EXPECT_EQ (options & Stretcher::OptionEngineFiner, 0);

        const auto window = options & (Stretcher::OptionWindowShort | Stretcher::OptionWindowLong);
        EXPECT_EQ (window, row.rate < 32000 ? Stretcher::OptionWindowLong : Stretcher::OptionWindowShort);
        const auto transients = options & (Stretcher::OptionTransientsMixed | Stretcher::OptionTransientsSmooth);
        EXPECT_EQ (transients, row.rate < 32000 ? Stretcher::OptionTransientsMixed : Stretcher::OptionTransientsSmooth);
    }
}

TEST (FastRubberBandPitchShifter, ItsLatencyCoversTheStretcherAcrossThePitchRange)
{
    // The latency is the stretcher's own need plus a margin: at the ends of the pitch range and in
    // the smallest and usual host blocks, a shifter alone and eight sharing a step budget never run
    // short of output, and some of the latency stays unused.
    for (int rate : { 44100, 48000, 96000, 192000 })
    {
        for (int block : { 16, 512 })
        {
            for (float semitones : { -12.0f, 0.0f, 12.0f })
            {
                SCOPED_TRACE (testing::Message()
                              << rate << " Hz, " << block << "-sample blocks, " << semitones << " st");
                PitchStepBudget budget;
                std::vector<std::unique_ptr<FastRubberBandPitchShifter>> shifters;
                const int count = block == 16 ? 1 : 8;
                for (int i = 0; i < count; ++i)
                {
                    shifters.push_back (std::make_unique<FastRubberBandPitchShifter> (
                        rate, 2, PitchFX::ratioFor (semitones), i, count));
                    shifters.back()->setStepBudget (count > 1 ? &budget : nullptr);
                    shifters.back()->reset (true);
                }

                std::mt19937 random (7);
                std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
                std::vector<float> in ((size_t) block), out0 ((size_t) block), out1 ((size_t) block);
                const float* ins[] { in.data(), in.data() };
                float* outs[] { out0.data(), out1.data() };
                for (int done = 0; done < rate / 4; done += block)
                {
                    for (auto& x : in)
                        x = noise (random);
                    budget.startBlock();
                    for (auto& s : shifters)
                        s->process (ins, outs, block);
                }

                for (const auto& s : shifters)
                    EXPECT_EQ (s->getShortfall(), 0u);
                if (count == 1)
                    EXPECT_GT (shifters[0]->getLeastHeadroom(), 0u) << "the margin stays unused";
            }
        }
    }
}

TEST (FastRubberBandPitchShifter, RejectsInvalidArguments)
{
    EXPECT_THROW (FastRubberBandPitchShifter (0, 2, 1.0f), std::invalid_argument);
    EXPECT_THROW (FastRubberBandPitchShifter (384001, 2, 1.0f), std::invalid_argument);
    EXPECT_THROW (FastRubberBandPitchShifter (48000, 2, 0.0f), std::invalid_argument);
    EXPECT_THROW (FastRubberBandPitchShifter (48000, 2, 8.5f), std::invalid_argument);
    EXPECT_THROW (FastRubberBandPitchShifter (48000, 2, std::nanf ("")), std::invalid_argument);
}

TEST (PitchFX, BuildsAShifterOnlyBetween8And192kHzAndOnlyWhenTheRateChanges)
{
    struct Row
    {
        double rate;
        bool accepted;
        int latency;
    };
    const Row rows[] { { 7999.0, false, 0 },
                       { 8000.0, true, 432 },
                       { 48000.0, true, 1980 },
                       { 192000.0, true, 7792 },
                       { 192001.0, false, 0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        PitchFX fx;
        fx.prepare (specFor (row.rate));
        EXPECT_EQ (fx.getShifter() != nullptr, row.accepted);
        EXPECT_EQ (fx.isActive(), row.accepted);
        EXPECT_EQ (fx.getLatency(), row.latency);
    }

    // Preparing again at the same rate, with another transposition, block size or channel count,
    // keeps the running shifter; a new rate builds one, and no rate keeps the one there is.
    PitchFX fx;
    fx.prepare (specFor (48000.0));
    const auto* first = fx.getShifter();
    fx.semitones = 5.0f;
    fx.prepare (specFor (48000.0, 256, 1));
    EXPECT_EQ (fx.getShifter(), first);
    EXPECT_FLOAT_EQ (fx.getShifter()->getPitchRatio(), PitchFX::ratioFor (5.0f));
    fx.prepare (specFor (0.0));
    EXPECT_EQ (fx.getShifter(), first);
    fx.prepare (specFor (44100.0));
    ASSERT_NE (fx.getShifter(), nullptr);
    EXPECT_EQ (fx.getShifter()->getSampleRate(), 44100);
}

TEST (FastRubberBandPitchShifter, StretcherScaleStaysWithinHalfACentAndBelowTheLargerAnalysisSize)
{
    for (float semitones = -12.0f; semitones <= 12.0f; semitones += 0.01f)
    {
        const auto ratio = PitchFX::ratioFor (semitones);
        const auto scale = FastRubberBandPitchShifter::stretcherScaleFor (ratio);
        const auto cents = 1200.0 * std::log2 (scale / ratio);
        const auto denominator = 4096.0 / scale;
        ASSERT_NEAR (denominator, std::round (denominator), 1e-6) << semitones;
        ASSERT_LE (scale, std::pow (2.0, 1198.0 / 1200.0)) << semitones;
        if (semitones < 11.97f)
            ASSERT_LE (std::abs (cents), 0.5) << semitones;
        else
            ASSERT_LE (std::abs (cents), 3.0) << semitones;
    }
    EXPECT_EQ (FastRubberBandPitchShifter::stretcherScaleFor (1.0f), 1.0);
    EXPECT_EQ (FastRubberBandPitchShifter::stretcherScaleFor (0.5f), 0.5);
    EXPECT_EQ (FastRubberBandPitchShifter::stretcherScaleFor (std::nanf ("")), 1.0);
}

TEST (PitchFX, RatioFromSemitonesFallsBackToUnityOutsideTheUsableRange)
{
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (12.0f), 2.0f);
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (-12.0f), 0.5f);
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (24.0f), 1.0f); // 4.0 is too high
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (-40.0f), 1.0f); // 0.1 or less is too low
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (std::nanf ("")), 1.0f);
}

TEST (PitchFX, ShiftsA440HzToneToTheExpectedFrequency)
{
    // From 32 to 96 kHz the stretcher keeps the spectral envelope, which leaves little of a pure
    // sine shifted up an octave; a sawtooth carries the envelope with it, so those rows use one.
    enum Wave
    {
        sine,
        sawtooth
    };
    struct Row
    {
        double rate;
        float semitones;
        int channels;
        Wave wave;
        double expected;
    };
    const Row rows[] {
        { 48000.0, 12.0f, 2, sawtooth, 880.0 },
        { 48000.0, -12.0f, 2, sine, 220.0 },
        { 44100.0, 7.0f, 2, sine, 440.0 * std::pow (2.0, 7.0 / 12.0) },
        { 48000.0, 12.0f, 1, sawtooth, 880.0 }, // mono: one channel feeds both sides of the stretcher
        { 22050.0, 12.0f, 2, sine, 880.0 },
        { 22050.0, -12.0f, 1, sine, 220.0 },
        { 192000.0, 12.0f, 2, sine, 880.0 },
        { 192000.0, -12.0f, 2, sine, 220.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, " << row.semitones << " st, " << row.channels << " ch");
        PitchFX fx;
        fx.semitones = row.semitones;
        fx.mix = 1.0f;
        fx.prepare (specFor (row.rate, 512, row.channels));

        const auto rate = row.rate;
        const auto wave = row.wave;
        const auto total = (int) rate + 32768; // the spectrum is taken after the start-up
        const auto out = render (fx, row.channels, 512, total,
                                 [rate, wave] (int, int i)
                                 {
                                     const auto cycles = 440.0 * i / rate;
                                     return wave == sine
                                                ? 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * cycles)
                                                : 0.5f * (float) (2.0 * (cycles - std::floor (cycles)) - 1.0);
                                 });

        // Within 1 % or one spectrum bin, whichever is wider.
        EXPECT_NEAR (dominantFrequency (out, rate), row.expected, std::max (row.expected * 0.01, rate / 32768.0));
    }
}

TEST (PitchFX, WetSignalLagsTheDryByTheReportedLatency)
{
    // From 32 kHz up the stretcher delivers within the reported latency, so the wet signal lines up
    // with a main sample delayed by it. Below, its long window holds output back further.
    // Racks that take their heavy steps in different blocks (stagger slots) all keep that latency.
    struct Row
    {
        double rate;
        int slot;
    };
    const Row rows[] { { 8000.0, 0 },  { 16000.0, 0 },  { 22050.0, 0 }, { 31999.0, 0 }, { 32000.0, 0 },
                       { 44100.0, 0 }, { 48000.0, 0 },  { 48000.0, 3 }, { 48000.0, 7 }, { 96000.0, 0 },
                       { 96001.0, 0 }, { 192000.0, 0 }, { 192000.0, 6 } };
    for (const auto& [rate, slot] : rows)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, slot " << slot);
        PitchFX fx;
        fx.mix = 1.0f;
        fx.prepare (specFor (rate, 256), slot, 8);
        const int latency = fx.getLatency();
        const int clickAt = 3000;

        const auto out = render (fx, 2, 256, clickAt + latency + (int) (0.2 * rate),
                                 [&] (int, int i) { return i == clickAt ? 1.0f : 0.0f; });
        const auto peak =
            std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        const auto lag = (int) (peak - out.begin()) - clickAt;
        EXPECT_GT (std::abs (*peak), 0.5f);

        if (rate >= 32000.0)
            EXPECT_EQ (lag, latency);
        else
            EXPECT_TRUE (lag >= latency && lag < (int) (0.15 * rate)) << lag;
    }
}

TEST (PitchFX, NoSpikesAfterABuildOrALivePitchChangeAtAnyAcceptedRate)
{
    // Loud white noise is the hardest case: the stretcher's start-up output used to peak at tens
    // or hundreds of times the input, above all for downward shifts.
    // Up to 96 kHz peaks stay within 2.3 times the input. Above, an octave down from the start
    // reaches 2.66 times on this noise, as it did with a stretcher built for that ratio.
    const float inputPeak = 0.5f;

    for (double rate : { 8000.0, 22050.0, 31999.0, 44100.0, 96000.0, 96001.0, 176400.0, 192000.0 })
    {
        const float allowedPeak = (rate > 96000.0 ? 2.7f : 2.3f) * inputPeak;
        for (float semitones : { -12.0f, -5.0f, 1.0f, 7.0f, 12.0f })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << semitones << " st");
            PitchFX fx;
            fx.semitones = semitones;
            fx.mix = 1.0f;
            fx.prepare (specFor (rate));

            std::mt19937 random (7);
            std::uniform_real_distribution<float> noise (-inputPeak, inputPeak);
            auto generate = [&] (int, int) { return noise (random); };

            const auto startUp = std::max (16384, (int) (rate * 0.25));
            auto out = render (fx, 2, 512, startUp, generate);
            float peak = 0.0f;
            for (auto x : out)
                peak = std::max (peak, std::abs (x));
            EXPECT_LT (peak, allowedPeak) << "after a build";

            // The opposite transposition, handed to the running shifter while noise keeps coming.
            fx.semitones = -semitones;
            fx.applySemitones();
            out = render (fx, 2, 512, startUp, generate);
            peak = 0.0f;
            for (auto x : out)
                peak = std::max (peak, std::abs (x));
            EXPECT_LT (peak, allowedPeak) << "after a live change";
        }
    }
}

TEST (PitchFX, APitchChangeKeepsTheWetSignalSoundingAndMovesItsFrequency)
{
    // A steady tone, fully wet; the knob goes from -12 to +7 half-way through. The shifter stays the
    // same object, no block after the start-up falls silent, and the new pitch is heard. (Above
    // 96 kHz formants are not kept, so a pure tone keeps its level at any transposition.)
    constexpr double rate = 192000.0;
    constexpr int block = 256;
    PitchFX fx;
    fx.semitones = -12.0f;
    fx.mix = 1.0f;
    fx.prepare (specFor (rate, block));
    const auto* shifter = fx.getShifter();
    const int latency = fx.getLatency();

    auto sine = [] (int, int i)
    { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate); };
    const int half = (int) rate + 32768;
    auto before = render (fx, 2, block, half, sine);
    fx.semitones = 7.0f;
    fx.applySemitones();
    auto after = render (fx, 2, block, half, [&] (int ch, int i) { return sine (ch, i + half); });

    EXPECT_EQ (fx.getShifter(), shifter);
    EXPECT_NEAR (dominantFrequency (before, rate), 220.0, rate / 32768.0); // one spectrum bin
    EXPECT_NEAR (dominantFrequency (after, rate), 440.0 * std::pow (2.0, 7.0 / 12.0), 6.6);

    std::vector<float> all (before);
    all.insert (all.end(), after.begin(), after.end());
    for (size_t start = (size_t) latency + 4096; start + block <= all.size(); start += block)
    {
        float sum = 0.0f;
        for (size_t i = start; i < start + block; ++i)
            sum += all[i] * all[i];
        ASSERT_GT (std::sqrt (sum / block), 0.02f) << "silent block at sample " << start;
    }
}

TEST (PitchFX, EveryBlockLengthGivesTheSameOutput)
{
    // The same sawtooth through the stage in blocks of many lengths, from a single sample to beyond
    // 8192: sample for sample what 512-sample blocks give.
    constexpr double rate = 48000.0;
    constexpr int total = 3 * 16384;
    auto saw = [] (int ch, int i)
    {
        const auto c = (ch == 0 ? 220.0 : 330.0) * i / rate;
        return 0.5f * (float) (2.0 * (c - std::floor (c)) - 1.0);
    };

    auto renderWith = [&] (int block)
    {
        PitchFX fx;
        fx.semitones = 7.0f;
        fx.mix = 1.0f;
        fx.prepare (specFor (rate, block), 5, 8);
        auto out = render (fx, 2, block, total, saw, 1);
        out.resize (total);
        return out;
    };

    const auto reference = renderWith (512);
    float referencePeak = 0.0f;
    for (auto x : reference)
        referencePeak = std::max (referencePeak, std::abs (x));
    ASSERT_GT (referencePeak, 0.2f);

    for (int block : { 1, 64, 480, 8193, 16384 })
    {
        SCOPED_TRACE (testing::Message() << block << "-sample blocks");
        const auto out = renderWith (block);
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR (out[(size_t) i], reference[(size_t) i], 1e-4f) << "sample " << i;
    }
}

TEST (FastRubberBandPitchShifter, NoAllocationWhileThePitchTurnsOrJumpsOrResets)
{
    if (! ThreadAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted under sanitizers";

    for (int rate : { 8000, 22050, 44100, 48000, 96000, 96001, 192000 })
    {
        SCOPED_TRACE (rate);
        FastRubberBandPitchShifter shifter (rate, 2, 1.0f, 2, 8);
        std::vector<float> in (512), left (512), right (512);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.4f * std::sin (0.07f * (float) i);
        const float* inputs[] { in.data(), in.data() };
        float* outputs[] { left.data(), right.data() };

        std::mt19937 random (3);
        std::uniform_real_distribution<float> anyPitch (-12.0f, 12.0f);
        long allocations = 0;
        float semitones = 0.0f, step = 0.37f;
        for (int b = 0; b < 1500; ++b)
        {
            // A knob turned across the whole range and back, then jumps to anywhere, with a reset now and then.
            if (b < 1000)
            {
                semitones += step;
                if (std::abs (semitones) > 12.0f)
                {
                    step = -step;
                    semitones += 2.0f * step;
                }
            }
            else
            {
                semitones = anyPitch (random);
            }

            const int length = 64 << (b % 4);
            ThreadAllocationCounter counter;
            shifter.setPitchRatio (PitchFX::ratioFor (semitones));
            shifter.process (inputs, outputs, length);
            if (b % 97 == 0)
                shifter.reset();
            allocations += counter.getCount();
        }
        EXPECT_EQ (allocations, 0);
    }
}

TEST (PitchFX, AWithdrawnTransposedSignalLeavesInItsLineOnlyWhatItGave)
{
    // The transposed signal carries the whole wet sound, then goes while the input still sounds:
    // until the restarted shifter is warm, the line plays on what it was given and nothing else.
    constexpr double rate = 48000.0;
    constexpr int block = 256, given = 10 * block;
    PitchFX fx;
    fx.semitones = 7.0f;
    fx.mix = 1.0f;
    fx.prepare (specFor (rate, block), 5, 8);
    const int latency = fx.getLatency();

    auto tone = [] (double frequency, int i)
    { return (float) (0.4 * std::sin (6.283185307179586 * frequency * i / rate)); };
    juce::AudioBuffer<float> buffer (2, block), transposed (2, block);
    std::vector<float> out;
    for (int start = 0; start < given + latency + 4 * block; start += block)
    {
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                buffer.setSample (ch, i, tone (220.0, start + i));
                transposed.setSample (ch, i, tone (330.0, start + i));
            }
        fx.process (buffer, start < given ? TransposedSignal { &transposed, 7.0f } : TransposedSignal(), true);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    ASSERT_EQ (fx.getTransposedShare(), 1.0f) << "the shifter took over before this test's end";

    for (int i = 0; i < (int) out.size(); ++i)
    {
        const int at = i - latency;
        const float expected = at >= 0 && at < given ? tone (330.0, at) : 0.0f;
        ASSERT_NEAR (out[(size_t) i], expected, 1.0e-6f) << "sample " << i;
    }
}

TEST (PitchFX, AStagePreparedAgainForAnotherPlacePlaysAsOneBuiltThere)
{
    // A stage keeps its shifter when prepared again at the same rate; whatever place among its
    // neighbours it had, it then sounds as a stage built at its new place (the place moves the
    // stretcher's analysis steps, and with them the fine detail of what it gives).
    constexpr double rate = 48000.0;
    struct Place
    {
        int slot, numSlots;
    };
    const std::pair<Place, Place> moves[] { { { 0, 1 }, { 5, 8 } }, { { 5, 8 }, { 2, 8 } }, { { 5, 8 }, { 0, 1 } } };
    auto sound = [] (int ch, int i)
    { return 0.3f * std::sin (0.37f * (float) i + (float) ch) * std::cos (0.011f * (float) i); };

    for (const auto& [before, after] : moves)
    {
        SCOPED_TRACE (testing::Message() << "slot " << before.slot << " of " << before.numSlots << " to " << after.slot
                                         << " of " << after.numSlots);
        PitchFX moved, built;
        for (auto* fx : { &moved, &built })
        {
            fx->semitones = 7.0f;
            fx->mix = 1.0f;
        }
        moved.prepare (specFor (rate), before.slot, before.numSlots);
        const auto* shifter = moved.getShifter();
        moved.prepare (specFor (rate), after.slot, after.numSlots);
        ASSERT_EQ (moved.getShifter(), shifter);
        built.prepare (specFor (rate), after.slot, after.numSlots);

        EXPECT_EQ (render (moved, 2, 512, 16384, sound), render (built, 2, 512, 16384, sound));
    }
}

TEST (PitchFX, ANewTranspositionIsHeardOnlyOnceItFillsTheLineInEitherDirection)
{
    // The stage plays a transposition at `from`, the knob moves to `to` (the shifter takes over while
    // the old transposition keeps coming), then the transposition at `to` arrives. It is heard only
    // once a latency's worth of it is in the line: nothing of the old one comes back out of it.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto tone = [] (double frequency, int i)
    { return (float) (0.4 * std::sin (6.283185307179586 * frequency * i / rate)); };
    auto shifted = [] (float semitones) { return 220.0 * std::pow (2.0, semitones / 12.0); };

    for (auto [from, to] : { std::pair { 7.0f, 5.0f }, std::pair { 5.0f, 7.0f } })
    {
        SCOPED_TRACE (testing::Message() << from << " to " << to << " semitones");
        PitchFX fx;
        fx.semitones = from;
        fx.mix = 1.0f;
        fx.prepare (specFor (rate, block), 5, 8);
        const int latency = fx.getLatency();

        juce::AudioBuffer<float> buffer (2, block), transposed (2, block);
        std::vector<float> out;
        int start = 0;
        auto play = [&] (float semitones)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    buffer.setSample (ch, i, tone (220.0, start + i));
                    transposed.setSample (ch, i, tone (shifted (semitones), start + i));
                }
            fx.process (buffer, TransposedSignal { &transposed, semitones }, true);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            start += block;
        };

        while (fx.getTransposedShare() < 1.0f && start < 10 * (int) rate)
            play (from);
        ASSERT_EQ (fx.getTransposedShare(), 1.0f);
        fx.semitones = to;
        fx.applySemitones();
        while (fx.getTransposedShare() > 0.0f && start < 20 * (int) rate)
            play (from);
        ASSERT_EQ (fx.getTransposedShare(), 0.0f);

        const int arrived = start;
        while (fx.getTransposedShare() == 0.0f && start < arrived + 10 * (int) rate)
            play (to);
        EXPECT_GE (start - block, arrived + latency) << "heard before the line held it";
        while (start < arrived + 2 * latency + 8192)
            play (to);

        // After the switch back to the shifter the old transposition is gone: the new pitch stands
        // 30 dB above it (39 dB here; the old one heard again out of the line leaves 24).
        auto power = [&out] (int at, double frequency) { return marvoli::test::tonePower (out, at, frequency, rate); };
        const int window = arrived;
        EXPECT_GT (power (window, shifted (to)), 1.0e3 * power (window, shifted (from)));
    }
}

TEST (PitchFX, AfterAResetAStageThatSoundsUnshiftedTakesItsShifterInWhenItsMixRises)
{
    // Reset, then sound with the pitch mix at 0 (the stage only delays it), then the mix turned up
    // mid-sound: the shifter runs from there and its tone comes out after the latency.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    PitchFX fx;
    fx.semitones = 12.0f;
    fx.prepare (specFor (rate, block), 5, 8);
    fx.reset();

    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> out;
    const int mixRises = 20 * block, total = mixRises + fx.getLatency() + 140 * block; // the last 32768 shifted
    for (int start = 0; start < total; start += block)
    {
        fx.mix = start < mixRises ? 0.0f : 1.0f;
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (float) (0.4 * std::sin (6.283185307179586 * 220.0 * (start + i) / rate)));
        fx.process (buffer);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    EXPECT_TRUE (fx.isShifterRunning());
    EXPECT_NEAR (dominantFrequency (out, rate), 440.0, 3.0);
}

TEST (PitchFX, TheSameSoundInBothChannelsStaysTheSameThroughACrossfade)
{
    // The shifter plays, then the transposed signal takes over with a 20 ms crossfade, at mix 50 in
    // blocks as long as the stage's buffers: both channels carry the same sound throughout.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    PitchFX fx;
    fx.semitones = 7.0f;
    fx.mix = 0.5f;
    fx.prepare (specFor (rate, block), 5, 8);

    auto tone = [] (double frequency, int i)
    { return (float) (0.4 * std::sin (6.283185307179586 * frequency * i / rate)); };
    juce::AudioBuffer<float> buffer (2, block), transposed (2, block);
    float largestDifference = 0.0f, peak = 0.0f;
    int blocksWithinTheCrossfade = 0;
    for (int start = 0; start < 60 * block; start += block)
    {
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                buffer.setSample (ch, i, tone (220.0, start + i));
                transposed.setSample (ch, i, tone (330.0, start + i));
            }
        fx.process (buffer, start >= 10 * block ? TransposedSignal { &transposed, 7.0f } : TransposedSignal(), true);
        for (int i = 0; i < block; ++i)
        {
            largestDifference =
                std::max (largestDifference, std::abs (buffer.getSample (0, i) - buffer.getSample (1, i)));
            peak = std::max (peak, std::abs (buffer.getSample (0, i)));
        }
        blocksWithinTheCrossfade += fx.getTransposedShare() > 0.0f && fx.getTransposedShare() < 1.0f ? 1 : 0;
    }
    ASSERT_EQ (fx.getTransposedShare(), 1.0f) << "no crossfade to the transposed signal";
    EXPECT_EQ (blocksWithinTheCrossfade, 3) << "a 20 ms crossfade ends within the fourth 256-sample block";
    ASSERT_GT (peak, 0.1f);
    EXPECT_LE (largestDifference, 1.0e-5f * peak);
}
