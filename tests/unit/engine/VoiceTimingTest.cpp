// Where and how long every voice sounds: a note at each sample of a block starts there, the longest
// take of a variation is heard to its end, a latency change never cuts the main sample on its way
// through the delay line, and a transposed note keeps the sample's level.
#include "support/EngineHarness.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr double rate = 48000.0;

double rms (const float* x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / std::max (1, to - from));
}
} // namespace

TEST (VoiceTiming, ANoteAtEverySampleOfABlockStartsEveryVoiceThere)
{
    // A ramp as main sample (right channel), a mono constant take (left channel, over the main
    // sample): the first sounding sample names where each voice started.
    constexpr int block = 64;
    for (int position = 0; position < block; ++position)
    {
        SCOPED_TRACE (position);
        EngineHarness e (block, 2, rate);
        e.set (ParameterIDs::mix, 100.0f);
        e.access.installMainSample (rampSound (1, 500));
        e.access.installSlot (1, 0, constantSound (1, 500, 0.5f));

        const auto out = e.run (block, { { position, noteOn (24) } });
        for (int i = 0; i < position; ++i)
        {
            ASSERT_EQ (out.getSample (0, i), 0.0f) << "sound before the note at " << i;
            ASSERT_EQ (out.getSample (1, i), 0.0f) << "sound before the note at " << i;
        }
        EXPECT_FLOAT_EQ (out.getSample (1, position), 0.001f) << "the main sample starts elsewhere";
        EXPECT_FLOAT_EQ (out.getSample (0, position) - out.getSample (1, position), 0.5f)
            << "the take starts elsewhere";
    }
}

TEST (VoiceTiming, EachTakeOfAVariationIsHeardToItsEndThroughItsRack)
{
    // Three takes of one variation; one of them outlasts the two others by far and falls silent
    // for a while before a second hit. Through a rack with its effects on, the variation keeps
    // running through that silence and plays the second hit, whichever slot holds the long take.
    constexpr int block = 256, shortLength = 100, gapEnd = 2000, longLength = 3000;
    juce::AudioBuffer<float> twoHits (2, longLength);
    twoHits.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::FloatVectorOperations::fill (twoHits.getWritePointer (ch), 0.1f, shortLength);
        juce::FloatVectorOperations::fill (twoHits.getWritePointer (ch, gapEnd), 0.1f, longLength - gapEnd);
    }

    for (int longSlot = 0; longSlot < numSlots; ++longSlot)
    {
        SCOPED_TRACE (longSlot);
        EngineHarness e (block, 2, rate);
        e.set (ParameterIDs::mix, 100.0f);
        e.set (ParameterIDs::effectsOn, 1.0f);
        for (int k = 0; k < numSlots; ++k)
            e.access.installSlot (1, k, k == longSlot ? twoHits : constantSound (2, shortLength, 0.1f));

        std::vector<float> heard;
        for (int b = 0; b * block < longLength + 2 * block; ++b)
        {
            const auto out = b == 0 ? e.run (block, { { 0, noteOn (24) } }) : e.run (block);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
        }

        EXPECT_NEAR (heard[shortLength - 1], 0.3f, 1.0e-5f) << "all three together";
        EXPECT_EQ (heard[shortLength], 0.0f) << "the gap";
        EXPECT_NEAR (heard[gapEnd], 0.1f, 1.0e-5f) << "the long take's second hit";
        EXPECT_NEAR (heard[longLength - 1], 0.1f, 1.0e-5f) << "the long take's last sample";
        EXPECT_EQ (heard[longLength], 0.0f);
    }
}

TEST (VoiceTiming, ALatencyChangeNeverCutsTheMainSampleOnItsWayThroughTheDelayLine)
{
    // The main sample plays at the pitch stage's latency; its note ends, and while its last samples
    // are still in the delay line the pitch mix goes to 0 (no latency wanted). The note is heard to
    // its end, then the latency goes.
    constexpr int block = 256, noteEnd = 1000;
    EngineHarness e (block, 2, rate);
    const auto pitchMix = ParameterIDs::effect (0, EffectKind::pitch, EffectParam::mix);
    e.set (pitchMix, 50.0f);
    e.engine.prepare (rate, block, 2); // takes the latency at once
    const int latency = e.engine.getLatencySamples();
    ASSERT_GT (latency, noteEnd);
    e.access.installMainSample (constantSound (1, 20000, 0.25f));

    std::vector<float> heard;
    for (int b = 0; b * block < noteEnd + latency + 4 * block; ++b)
    {
        juce::AudioBuffer<float> out;
        if (b == 0)
            out = e.run (block, { { 0, noteOn (24) } });
        else if (b * block <= noteEnd && noteEnd < (b + 1) * block)
            out = e.run (block, { { noteEnd - b * block, noteOff (24) } });
        else
            out = e.run (block);
        if ((b + 1) * block > noteEnd + 300)
            e.set (pitchMix, 0.0f); // once the voice has released, its sound still in the line
        heard.insert (heard.end(), out.getReadPointer (1), out.getReadPointer (1) + block);
    }

    EXPECT_EQ (heard[(size_t) latency - 1], 0.0f);
    EXPECT_FLOAT_EQ (heard[(size_t) latency], 0.25f);
    EXPECT_FLOAT_EQ (heard[(size_t) (latency + noteEnd - 1)], 0.25f) << "cut before its note-off";
    EXPECT_GT (heard[(size_t) (latency + noteEnd + 60)], 0.1f) << "cut in its release";
    EXPECT_EQ (e.engine.getLatencySamples(), 0) << "the latency goes once the line is empty";
}

TEST (VoiceTiming, ATransposedNoteKeepsTheSamplesLevel)
{
    // A 200 Hz tone as main sample, played from an octave down to an octave and a half up: the
    // level of what is heard stays the sample's own (the band-limited reader neither boosts a
    // faster reading by its stretch nor loses level on a slower one).
    const auto tone = sine (200.0, rate, 96000, 0.5f);
    const double own = rms (tone.getReadPointer (0), 0, 96000);
    for (int semitones : { -12, -5, 0, 3, 7, 12, 19 })
    {
        SCOPED_TRACE (semitones);
        EngineHarness e (1024, 2, rate);
        e.access.installMainSample (tone);
        const auto out = e.run (1024 * 16, { { 0, noteOn (24 + semitones) } });
        const double level = rms (out.getReadPointer (1), 2048, 1024 * 16 - 2048);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (level / own), 0.0, 0.2);
    }
}
