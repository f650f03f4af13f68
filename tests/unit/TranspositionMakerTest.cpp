// The plug-in keeps each variation's takes transposed at the pitch it rests at: made before the
// block in an offline render, in the background while playing live, and let go of when the pitch
// is no longer used.
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int variation = 1; // the first note's

juce::AudioBuffer<float> chord (double seconds)
{
    const int length = (int) (seconds * rate);
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / rate;
        const auto x = (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                                + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 331.0 * t))
                       * (float) std::exp (-t);
        b.setSample (0, i, x);
        b.setSample (1, i, x);
    }
    return b;
}

struct PitchedProcessor : ProcessorHarness
{
    explicit PitchedProcessor (int block, bool offline)
        : ProcessorHarness (block, 2, rate)
    {
        processor.setNonRealtime (offline);
        set (ParameterIDs::effect (variation, EffectKind::pitch, EffectParam::attribute), 7.0f);
        set (ParameterIDs::effect (variation, EffectKind::pitch, EffectParam::mix), 50.0f);
        access.installSlot (variation, 0, chord (1.5));
        access.installSlot (variation, 1, chord (0.5));
    }

    juce::AudioBuffer<float> render (int length, int block)
    {
        juce::AudioBuffer<float> all (2, length);
        for (int start = 0; start < length; start += block)
        {
            const int size = std::min (block, length - start);
            const auto out = start == 0 ? run (size, { { 100, noteOn (60) } }) : run (size);
            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, start, out, ch, 0, size);
        }
        return all;
    }

    std::int64_t transposedBytes() { return processor.getEngine().getTransposedBytes(); }
};
} // namespace

TEST (TranspositionMaker, OfflineRenderPlaysTranspositionsFromItsFirstBlockAtEveryBlockSize)
{
    juce::AudioBuffer<float> reference;
    for (int block : { 4096, 64, 480 })
    {
        SCOPED_TRACE (testing::Message() << block << "-sample blocks");
        PitchedProcessor e (block, true);
        const auto out = e.render (2 * (int) rate, block);

        // Both takes, one copy each, made before the first block played.
        EXPECT_EQ (e.transposedBytes(), (std::int64_t) (2 * (72000 + 24000)) * (std::int64_t) sizeof (float));
        EXPECT_FALSE (e.access.effectRacks()[(size_t) variation].pitch.isShifterRunning());
        if (reference.getNumSamples() == 0)
        {
            reference = out;
            ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.05f);
            continue;
        }
        EXPECT_TRUE (sameAudio (out, reference)) << "an offline render depends on its blocks";
    }
}

TEST (TranspositionMaker, TranspositionsGoWhenThePitchIsNoLongerUsed)
{
    PitchedProcessor e (512, true);
    e.render ((int) rate, 512);
    ASSERT_GT (e.transposedBytes(), 0);

    // Pitch mix down to 0: once that has rested, the copies go.
    e.set (ParameterIDs::effect (variation, EffectKind::pitch, EffectParam::mix), 0.0f);
    e.render ((int) (0.2 * rate), 512);
    EXPECT_GT (e.transposedBytes(), 0) << "let go of before the pitch rested";
    e.render ((int) (0.1 * rate), 512);
    EXPECT_EQ (e.transposedBytes(), 0);
}

TEST (TranspositionMaker, LivePlayingGetsTranspositionsInTheBackgroundAndLoadsBringTheirOwn)
{
    AudioFixtures files;
    PitchedProcessor e (512, false);
    e.render ((int) (0.3 * rate), 512); // long enough for the pitch to rest
    // The background thread's work, however slow the machine (a sanitizer's build): up to a minute.
    for (int i = 0; i < 6000 && e.transposedBytes() < 2 * (72000 + 24000) * 4; ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (e.transposedBytes(), 2 * (72000 + 24000) * 4);

    // A take loaded into the resting variation comes with its transposition: nothing waits for the
    // background thread.
    e.processor.getSampleStore().loadVariationFile (variation, 2, files.writeWav ("third.wav", chord (0.25)));
    const auto played = e.processor.getEngine().sharePlayedTake (variation, 2);
    ASSERT_NE (played.audio, nullptr);
    ASSERT_TRUE (played.transposition.has_value());
    EXPECT_EQ (*played.transposition, 7.0f);
}

TEST (TranspositionMaker, ASoundInSeveralSlotsIsTransposedOnceForEveryOneOfThem)
{
    PitchedProcessor e (512, true);
    const auto same = chord (0.5);
    for (int k = 0; k < numSlots; ++k)
        e.access.installSlot (variation, k, same);
    e.access.installSlot (variation + 1, 0, same);
    e.set (ParameterIDs::effect (variation + 1, EffectKind::pitch, EffectParam::attribute), 7.0f);
    e.set (ParameterIDs::effect (variation + 1, EffectKind::pitch, EffectParam::mix), 100.0f);
    e.render (512, 512);

    for (auto [v, k] : { std::pair { variation, 0 }, { variation, 1 }, { variation, 2 }, { variation + 1, 0 } })
    {
        SCOPED_TRACE (testing::Message() << "variation " << v << ", slot " << k);
        const auto played = e.processor.getEngine().sharePlayedTake (v, k);
        ASSERT_TRUE (played.transposition.has_value());
        EXPECT_EQ (*played.transposition, 7.0f);
    }
    EXPECT_EQ (e.transposedBytes(), 4 * 2 * 24000 * (std::int64_t) sizeof (float));
}
