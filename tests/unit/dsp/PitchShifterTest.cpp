#include "dsp/FastRubberBandPitchShifter.h"
#include "dsp/PitchFX.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
using Stretcher = RubberBand::RubberBandStretcher;

constexpr auto smoothing = Stretcher::OptionSmoothingOn;
constexpr auto formants = Stretcher::OptionFormantPreserved;

juce::dsp::ProcessSpec specFor (double rate, int block = 512, int channels = 2)
{
    return { rate, (juce::uint32) block, (juce::uint32) channels };
}

/** Runs blocks through the pitch stage until the shifter it asked for has been swapped in. */
void waitForShifter (PitchFX& fx, int channels, int block)
{
    juce::AudioBuffer<float> silence (channels, block);
    for (int attempt = 0; attempt < 2000 && fx.isWaitingForShifter(); ++attempt)
    {
        silence.clear();
        fx.process (silence);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_FALSE (fx.isWaitingForShifter());
}

/** The strongest frequency in the last 32768 samples (Hann window, magnitude spectrum peak). */
double dominantFrequency (const std::vector<float>& x, double rate)
{
    constexpr int order = 15, size = 1 << order;
    std::vector<float> data (2 * size, 0.0f);
    std::copy (x.end() - size, x.end(), data.begin());
    juce::dsp::WindowingFunction<float> (size, juce::dsp::WindowingFunction<float>::hann).multiplyWithWindowingTable (data.data(), size);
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
    struct Row { int rate; size_t block, latency, bufferSize; bool formantsKept; };
    const Row rows[] {
        { 8000,   256, 400,  2704,  false },
        { 22050,  256, 1103, 3407,  false },
        { 31999,  256, 1600, 3904,  false },
        { 32000,  512, 1600, 4160,  true },
        { 44100,  512, 2205, 4765,  true },
        { 48000,  512, 2400, 4960,  true },
        { 96000,  512, 4800, 7360,  true },
        { 96001,  1024, 4800, 7872, false },
        { 176400, 1024, 8820, 11892, false },
        { 192000, 1024, 9600, 12672, false },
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

TEST (FastRubberBandPitchShifter, RejectsInvalidArguments)
{
    EXPECT_THROW (FastRubberBandPitchShifter (0, 2, 1.0f), std::invalid_argument);
    EXPECT_THROW (FastRubberBandPitchShifter (384001, 2, 1.0f), std::invalid_argument);
    EXPECT_THROW (FastRubberBandPitchShifter (48000, 2, 0.0f), std::invalid_argument);
    EXPECT_THROW (FastRubberBandPitchShifter (48000, 2, 8.5f), std::invalid_argument);
    EXPECT_THROW (FastRubberBandPitchShifter (48000, 2, std::nanf ("")), std::invalid_argument);
}

TEST (PitchFX, BuildsAShifterOnlyBetween8And192kHz)
{
    struct Row { double rate; bool accepted; int latency; };
    const Row rows[] { { 7999.0, false, 0 }, { 8000.0, true, 400 }, { 48000.0, true, 2400 },
                       { 192000.0, true, 9600 }, { 192001.0, false, 0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        PitchFX fx;
        fx.prepare (specFor (row.rate));
        EXPECT_EQ (fx.getShifter() != nullptr, row.accepted);
        EXPECT_EQ (fx.isActive(), row.accepted);
        EXPECT_EQ (fx.getLatency(), row.latency);

        // Asking for another transposition at a refused rate builds nothing.
        fx.semitones = 5.0f;
        fx.rebuildPitchShifter();
        EXPECT_EQ (fx.isWaitingForShifter(), row.accepted);
    }

    // A preparation without a sample rate keeps the shifter there was.
    PitchFX fx;
    fx.prepare (specFor (48000.0));
    const auto* before = fx.getShifter();
    fx.prepare (specFor (0.0));
    EXPECT_EQ (fx.getShifter(), before);
}

TEST (PitchFX, RatioFromSemitonesFallsBackToUnityOutsideTheUsableRange)
{
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (12.0f), 2.0f);
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (-12.0f), 0.5f);
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (24.0f), 1.0f);  // 4.0 is too high
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (-40.0f), 1.0f); // 0.1 or less is too low
    EXPECT_FLOAT_EQ (PitchFX::ratioFor (std::nanf ("")), 1.0f);
}

TEST (PitchFX, ShiftsA440HzToneToTheExpectedFrequency)
{
    // From 32 to 96 kHz the stretcher keeps the spectral envelope, which leaves little of a pure
    // sine shifted up an octave; a sawtooth carries the envelope with it, so those rows use one.
    enum Wave { sine, sawtooth };
    struct Row { double rate; float semitones; int channels; Wave wave; double expected; };
    const Row rows[] {
        { 48000.0, 12.0f, 2, sawtooth, 880.0 }, { 48000.0, -12.0f, 2, sine, 220.0 },
        { 44100.0, 7.0f, 2, sine, 440.0 * std::pow (2.0, 7.0 / 12.0) },
        { 48000.0, 12.0f, 1, sawtooth, 880.0 }, // mono: one channel feeds both sides of the stretcher
        { 22050.0, 12.0f, 2, sine, 880.0 }, { 22050.0, -12.0f, 1, sine, 220.0 },
        { 192000.0, 12.0f, 2, sine, 880.0 }, { 192000.0, -12.0f, 2, sine, 220.0 },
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
        const auto out = render (fx, row.channels, 512, total, [rate, wave] (int, int i)
        {
            const auto cycles = 440.0 * i / rate;
            return wave == sine ? 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * cycles)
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
    for (double rate : { 8000.0, 16000.0, 22050.0, 31999.0, 32000.0, 44100.0, 48000.0, 96000.0, 96001.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        PitchFX fx;
        fx.mix = 1.0f;
        fx.prepare (specFor (rate, 256));
        const int latency = fx.getLatency();
        const int clickAt = 3000;

        const auto out = render (fx, 2, 256, clickAt + latency + (int) (0.2 * rate), [&] (int, int i) { return i == clickAt ? 1.0f : 0.0f; });
        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        const auto lag = (int) (peak - out.begin()) - clickAt;
        EXPECT_GT (std::abs (*peak), 0.5f);

        if (rate >= 32000.0)
            EXPECT_EQ (lag, latency);
        else
            EXPECT_TRUE (lag >= latency && lag < (int) (0.15 * rate)) << lag;
    }
}

TEST (PitchFX, NoStartUpSpikesAfterABuildOrARebuildAtAnyAcceptedRate)
{
    // Loud white noise is the hardest case: the stretcher's start-up output used to peak at tens
    // or hundreds of times the input, above all for downward shifts.
    const float inputPeak = 0.5f;
    const float allowedPeak = 3.0f * inputPeak;

    for (double rate : { 8000.0, 22050.0, 31999.0, 44100.0, 96000.0, 96001.0, 176400.0, 192000.0 })
    {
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
            for (auto x : out) peak = std::max (peak, std::abs (x));
            EXPECT_LT (peak, allowedPeak) << "after a build";

            // A rebuild to the opposite transposition, swapped in while noise keeps coming.
            fx.semitones = -semitones;
            fx.rebuildPitchShifter();
            waitForShifter (fx, 2, 512);
            out = render (fx, 2, 512, startUp, generate);
            peak = 0.0f;
            for (auto x : out) peak = std::max (peak, std::abs (x));
            EXPECT_LT (peak, allowedPeak) << "after a rebuild";
        }
    }
}

TEST (PitchFX, RebuildHappensOffTheAudioThreadAndTheLatestRequestWins)
{
    PitchFX fx;
    fx.mix = 1.0f;
    fx.prepare (specFor (48000.0));
    const auto* first = fx.getShifter();

    // Several requests before any block boundary: only the last one is kept.
    for (float semitones : { 3.0f, 5.0f, 7.0f })
    {
        fx.semitones = semitones;
        fx.rebuildPitchShifter();
    }
    EXPECT_TRUE (fx.isWaitingForShifter());

    // Until the new shifter arrives the wet part is silent, as a fresh shifter's start-up would be.
    juce::AudioBuffer<float> buffer (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 512);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    waitForShifter (fx, 2, 512);

    ASSERT_NE (fx.getShifter(), nullptr);
    EXPECT_NE (fx.getShifter(), first);
    EXPECT_FLOAT_EQ (fx.getShifter()->getPitchRatio(), std::pow (2.0f, 7.0f / 12.0f));

    fx.process (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << "a new transposition starts from silence";
}

TEST (PitchFX, BlocksOutsideTheShiftersLimitGetOnlyTheDryPart)
{
    for (float mix : { 1.0f, 0.5f })
    {
        PitchFX fx;
        fx.mix = mix;
        fx.semitones = 7.0f;
        fx.prepare (specFor (48000.0, 8193));

        juce::AudioBuffer<float> buffer (2, 8193);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 8193; ++i)
                buffer.setSample (ch, i, std::sin (0.01f * (float) i));
        juce::AudioBuffer<float> dry (buffer);

        fx.process (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 8193; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), (1.0f - mix) * dry.getSample (ch, i)) << ch << ", " << i;
    }
}
