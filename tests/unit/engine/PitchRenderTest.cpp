// Back-to-back renders through the whole processor, as a host's offline export makes them: blocks
// one after another, faster than real time, nothing waiting on a clock.
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr double rate = 48000.0;
constexpr float sawPeak = 0.5f;
constexpr double sawFrequency = 220.0;

juce::AudioBuffer<float> sawtooth (int frames)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto c = sawFrequency * i / rate;
        const auto x = sawPeak * (float) (2.0 * (c - std::floor (c)) - 1.0);
        b.setSample (0, i, x);
        b.setSample (1, i, x);
    }
    return b;
}

/** Power of a frequency in x[start, start + length), Hann-windowed (a single DFT bin). */
double powerAt (const std::vector<float>& x, size_t start, size_t length, double frequency)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) length);
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (double) i / rate;
        re += w * x[start + i] * std::cos (phase);
        im += w * x[start + i] * std::sin (phase);
    }
    return re * re + im * im;
}

float rms (const std::vector<float>& x, size_t start, size_t length)
{
    double sum = 0.0;
    for (size_t i = start; i < start + length; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) length);
}

/** Variation 2 (index 1, the first note's) plays a sawtooth take through pitch +12 at full mix. */
juce::MemoryBlock savedProjectWithPitchedTake (const AudioFixtures& files)
{
    TarnikAudioProcessor source;
    source.getSampleStore().loadVariationFile (1, 0, files.writeWav ("saw.wav", sawtooth (3 * (int) rate)));
    auto set = [&source] (const juce::String& id, float value)
    {
        // Into the tree as well: the parameter tree copies values into it only on its timer.
        auto* p = source.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        source.parameters.state.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
    };
    set (ParameterIDs::mix, 100.0f);
    set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::attribute), 12.0f);
    set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::mix), 100.0f);

    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    return saved;
}

/** Runs `total` samples in blocks of `block`, a note at the start of block `noteBlock`; channel 0. */
std::vector<float> render (ProcessorHarness& e, int block, int total, int noteBlock = 0,
                           const std::function<void (int)>& beforeBlock = {})
{
    std::vector<float> heard;
    for (int b = 0; b * block < total; ++b)
    {
        if (beforeBlock)
            beforeBlock (b);
        const auto out = b == noteBlock ? e.run (block, { { 0, noteOn (60) } }) : e.run (block);
        heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
    }
    return heard;
}
} // namespace

TEST (PitchRender, FirstNoteIsShiftedFromItsFirstSampleAfterTheLatency)
{
    AudioFixtures files;
    const auto saved = savedProjectWithPitchedTake (files);

    enum Scenario
    {
        restoreAfterPrepare,
        prepareAfterRestore,
        effectsSwitchedOn,
        pitchKnobMoved
    };
    const char* names[] { "project restored after prepareToPlay", "prepareToPlay after the restore",
                          "effects switched on", "pitch knob moved just before the note" };

    for (int block : { 64, 512, 16384 })
    {
        for (auto scenario : { restoreAfterPrepare, prepareAfterRestore, effectsSwitchedOn, pitchKnobMoved })
        {
            SCOPED_TRACE (testing::Message() << block << "-sample blocks, " << names[scenario]);
            ProcessorHarness e (block, 2, rate);
            e.processor.setStateInformation (saved.getData(), (int) saved.getSize());
            if (scenario == prepareAfterRestore)
                e.processor.prepareToPlay (rate, block);

            // The project plays a pitched take: everything waits for the pitch stage.
            const int latency = e.access.engine.getPitchLatencySamples();
            ASSERT_GT (latency, 0);
            ASSERT_FLOAT_EQ (e.processor.parameters.getRawParameterValue (ParameterIDs::mix)->load(), 100.0f);
            ASSERT_FLOAT_EQ (e.processor.parameters
                                 .getRawParameterValue (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::mix))
                                 ->load(),
                             100.0f);
            ASSERT_GT (e.access.engine.getSlotSound (1, 0).getNumSamples(), 0);

            int noteBlock = 0;
            std::function<void (int)> beforeBlock;
            if (scenario == effectsSwitchedOn)
            {
                // Effects off for a while (the racks are reset), on again in the note's block.
                noteBlock = 3;
                beforeBlock = [&e, noteBlock] (int b) { e.set (ParameterIDs::effectsOn, b < noteBlock ? 0.0f : 1.0f); };
            }
            else if (scenario == pitchKnobMoved)
            {
                // The rack runs at 0 semitones (on silence) until the knob moves in the note's block.
                noteBlock = 3;
                e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::attribute), 0.0f);
                beforeBlock = [&e, noteBlock] (int b)
                {
                    if (b == noteBlock)
                        e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::attribute), 12.0f);
                };
            }

            const int noteStart = noteBlock * block;
            const auto heard = render (e, block, noteStart + latency + 32768 + 16384, noteBlock, beforeBlock);
            const auto first = (size_t) (noteStart + latency);
            ASSERT_EQ (e.access.engine.getLatencySamples(), latency);

            // Nothing before the latency has passed, then sound from the very first block.
            EXPECT_LT (rms (heard, (size_t) noteStart, (size_t) latency - 64), 1e-4f);
            const auto steady = rms (heard, first + 16384, 16384);
            EXPECT_GT (steady, 0.1f);
            EXPECT_GT (rms (heard, first, 64), 0.3f * steady) << "the first 64 samples after the latency";

            // The first 4096 samples already carry the fundamental an octave up, not the take's own.
            const auto shifted = powerAt (heard, first, 4096, 2.0 * sawFrequency);
            const auto original = powerAt (heard, first, 4096, sawFrequency);
            EXPECT_GT (shifted, 20.0 * original);
        }
    }
}

TEST (PitchRender, PitchKnobMovedEveryBlockNeverSilencesOrSpikesTheWetSignal)
{
    AudioFixtures files;
    const auto saved = savedProjectWithPitchedTake (files);

    for (int block : { 64, 512, 16384 })
    {
        SCOPED_TRACE (testing::Message() << block << "-sample blocks");
        ProcessorHarness e (block, 2, rate);
        e.processor.setStateInformation (saved.getData(), (int) saved.getSize());
        const int latency = e.access.engine.getPitchLatencySamples();

        // The knob turns down from +12 across the whole range and back, a new value in every block.
        float semitones = 12.0f, step = -0.37f * (float) std::min (block, 512) / 64.0f;
        auto turn = [&] (int)
        {
            semitones += step;
            if (std::abs (semitones) > 12.0f)
            {
                step = -step;
                semitones = juce::jlimit (-12.0f, 12.0f, semitones + 2.0f * step);
            }
            e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::attribute), semitones);
        };
        const int total = 2 * (int) rate + latency;
        const auto heard = render (e, block, total, 0, turn);

        // While the take plays (its 3 s outlast the render), every 256 samples of wet output sound.
        float peak = 0.0f;
        for (size_t start = (size_t) latency; start + 256 <= (size_t) total; start += 256)
        {
            ASSERT_GT (rms (heard, start, 256), 0.02f) << "silence at sample " << start;
            for (size_t i = start; i < start + 256; ++i)
                peak = std::max (peak, std::abs (heard[i]));
        }
        EXPECT_LE (peak, 2.3f * sawPeak);
    }
}

TEST (PitchRender, ReportedLatencyIsTheDelayHeardOnTheOutput)
{
    // A click as the main sample and a click through an unshifted, fully wet pitch stage arrive
    // together, exactly the latency the host was told after the note.
    juce::AudioBuffer<float> click (2, 64);
    click.clear();
    click.setSample (0, 0, 1.0f);
    click.setSample (1, 0, 1.0f);

    for (int block : { 64, 512, 16384 })
    {
        for (bool mainSample : { true, false })
        {
            SCOPED_TRACE (testing::Message()
                          << block << "-sample blocks, " << (mainSample ? "main sample" : "pitch stage"));
            ProcessorHarness e (block, 2, rate);
            // The note plays the main sample three octaves up: the band-limited reader would leave an
            // eighth of the click's height, the linear one leaves it whole, on the same sample.
            e.access.engine.setMainSampleQuality (dsp::BandLimitedInterpolator::Quality::linear);
            if (mainSample)
                e.access.installMainSample (click);
            else
                e.access.installSlot (1, 0, click);
            e.set (ParameterIDs::mix, 100.0f);
            e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::mix), 100.0f);

            const auto heard = render (e, block, 16384 + 4096);
            const auto loudest = std::max_element (heard.begin(), heard.end(),
                                                   [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_GT (std::abs (*loudest), 0.5f);
            // The host hears of a latency taken while blocks run from the message thread.
            EXPECT_TRUE (pumpMessagesUntil ([&e] { return e.processor.getLatencySamples() > 0; }));
            EXPECT_EQ ((int) (loudest - heard.begin()), e.processor.getLatencySamples());
        }
    }
}
