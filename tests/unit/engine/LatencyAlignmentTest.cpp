// Every path of the engine in time: the main sample, a take's dry signal and the pitch stage's
// shifted signal sound at the note's sample plus the latency in effect, which is the pitch stage's
// while a variation can sound pitched and 0 otherwise, and which changes only between sounds.
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr int notePosition = 100;

struct Case
{
    bool effectsOn;
    float pitchMix; // percent
    float semitones;
};

enum class Path
{
    mainSample,
    take
};

struct Heard
{
    std::vector<float> samples; // channel 0
    int latency = 0;
};

/** One note at `notePosition` of the first block plays an impulse as the main sample or as the take
    of variation 2 (the first note's), through that variation's rack set as `c` says. */
Heard play (const Case& c, Path path, double rate, int block, int length)
{
    EngineHarness e (block, 2, rate);
    e.set (ParameterIDs::mix, 100.0f);
    e.set (ParameterIDs::effectsOn, c.effectsOn ? 1.0f : 0.0f);
    e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::mix), c.pitchMix);
    e.set (ParameterIDs::effect (1, EffectKind::pitch, EffectParam::attribute), c.semitones);
    if (path == Path::mainSample)
        e.access.installMainSample (impulseSound (2, 64));
    else
        e.access.installSlot (1, 0, impulseSound (2, 64));

    Heard heard;
    for (int done = 0; done < length; done += block)
    {
        const auto out = done == 0 ? e.run (block, { { notePosition, noteOn (24) } }) : e.run (block);
        heard.samples.insert (heard.samples.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
    }
    heard.latency = e.engine.getLatencySamples();
    return heard;
}

int loudest (const std::vector<float>& x)
{
    return (int) (std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                  - x.begin());
}
} // namespace

TEST (LatencyAlignment, EveryPathSoundsAtItsNotePlusTheLatencyInEffect)
{
    struct Session
    {
        double rate;
        int block;
    };
    const Case cases[] {
        { true, 0.0f, 0.0f },   { true, 0.0f, 7.0f },   { true, 50.0f, 0.0f },   { true, 50.0f, 7.0f },
        { true, 100.0f, 0.0f }, { true, 100.0f, 7.0f }, { false, 0.0f, 0.0f },   { false, 0.0f, 7.0f },
        { false, 50.0f, 0.0f }, { false, 50.0f, 7.0f }, { false, 100.0f, 0.0f }, { false, 100.0f, 7.0f },
    };

    for (const auto& session : { Session { 44100.0, 64 }, Session { 48000.0, 480 }, Session { 96000.0, 512 } })
    {
        const int pitchLatency = EngineHarness (session.block, 2, session.rate).engine.getPitchLatencySamples();
        ASSERT_GT (pitchLatency, 0);
        // The shifted impulse spreads over the stretcher's window: at +7 semitones it starts about 2 ms
        // ahead of the onset and peaks about 4 ms after it.
        const int settling = (int) (0.005 * session.rate);
        const int length = notePosition + pitchLatency + 8192;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << session.rate << " Hz, " << session.block << "-sample blocks, effects "
                                             << (c.effectsOn ? "on" : "off") << ", pitch mix " << c.pitchMix << " %, "
                                             << c.semitones << " semitones");
            const bool pitched = c.effectsOn && c.pitchMix > 0.0f;
            const int expectedLatency = pitched ? pitchLatency : 0;
            const int onset = notePosition + expectedLatency;

            // The main sample: exactly its impulse, at the onset.
            const auto main = play (c, Path::mainSample, session.rate, session.block, length);
            EXPECT_EQ (main.latency, expectedLatency);
            EXPECT_EQ (loudest (main.samples), onset);
            EXPECT_EQ (main.samples[(size_t) onset], 1.0f);

            const auto take = play (c, Path::take, session.rate, session.block, length);
            EXPECT_EQ (take.latency, expectedLatency);
            if (! pitched || c.pitchMix < 100.0f)
            {
                // The dry part: the wet part alone (the same take fully wet) taken away leaves exactly the
                // impulse at (1 - mix), at the onset and nowhere else.
                const float dryGain = pitched ? 1.0f - c.pitchMix * 0.01f : 1.0f;
                std::vector<float> dry = take.samples;
                if (pitched)
                {
                    const auto wet =
                        play ({ true, 100.0f, c.semitones }, Path::take, session.rate, session.block, length);
                    for (size_t i = 0; i < dry.size(); ++i)
                        dry[i] -= c.pitchMix * 0.01f * wet.samples[i];
                }
                for (size_t i = 0; i < dry.size(); ++i)
                    ASSERT_NEAR (dry[i], (int) i == onset ? dryGain : 0.0f, 1e-5f) << "sample " << i;
            }
            else
            {
                // The wet part alone: nothing before the onset's settling, its peak within it.
                for (int i = 0; i < onset - settling; ++i)
                    ASSERT_LT (std::abs (take.samples[(size_t) i]), 1e-3f) << "sample " << i;
                EXPECT_NEAR (loudest (take.samples), onset, settling);
                EXPECT_GT (std::abs (take.samples[(size_t) loudest (take.samples)]), 0.05f);
            }
        }
    }
}

TEST (LatencyAlignment, ALatencyChangeWaitsUntilNothingSounds)
{
    // A take that outlasts several blocks plays at 0 latency; the pitch mix goes up while it plays.
    // It goes on as it started (dry, on time, nothing shifted) and the latency changes only once it
    // has ended; the next note then plays every path at the pitch stage's latency. The same holds
    // the other way when the effects go off while a pitched take plays.
    constexpr int block = 256, takeLength = 3000;
    EngineHarness e (block, 2, 48000.0);
    const int pitchLatency = e.engine.getPitchLatencySamples();
    e.set (ParameterIDs::mix, 100.0f);
    e.set (ParameterIDs::effect (0, EffectKind::pitch, EffectParam::attribute), 7.0f);
    e.access.installSlot (1, 0, constantSound (2, takeLength, 0.25f));
    e.setPad (2, 2); // the second note lands on variation 2 again
    e.setPad (3, 2);
    const auto pitchMix = ParameterIDs::effect (0, EffectKind::pitch, EffectParam::mix);

    std::vector<float> heard;
    auto runBlock = [&] (std::initializer_list<TimedMessage> events = {})
    {
        const auto out = e.run (block, events);
        heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
    };

    runBlock ({ { notePosition, noteOn (24) } });
    e.set (pitchMix, 50.0f); // variation 1 (another rack) can now sound pitched
    while ((int) heard.size() < notePosition + takeLength)
    {
        runBlock();
        ASSERT_EQ (e.engine.getLatencySamples(), 0) << "while the take plays, at " << heard.size();
    }
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ (heard[i], (int) i >= notePosition && (int) i < notePosition + takeLength ? 0.25f : 0.0f) << i;

    // The variation rests in the first silent block after the take; the next block takes the latency.
    for (int b = 0; b < 2 && e.engine.getLatencySamples() == 0; ++b)
        runBlock();
    EXPECT_EQ (e.engine.getLatencySamples(), pitchLatency) << "taken once the take has ended";

    // The next note: the take waits for the latency.
    heard.clear();
    runBlock ({ { notePosition, noteOn (24) } });
    e.set (ParameterIDs::effectsOn, 0.0f);
    while ((int) heard.size() < notePosition + pitchLatency + takeLength)
    {
        runBlock();
        ASSERT_EQ (e.engine.getLatencySamples(), pitchLatency) << "while the take plays, at " << heard.size();
    }
    for (size_t i = 0; i < heard.size(); ++i)
    {
        const int t = (int) i - notePosition - pitchLatency;
        ASSERT_EQ (heard[i], t >= 0 && t < takeLength ? 0.25f : 0.0f) << i;
    }

    for (int b = 0; b < 2 && e.engine.getLatencySamples() != 0; ++b)
        runBlock();
    EXPECT_EQ (e.engine.getLatencySamples(), 0) << "effects off: nothing waits once the take has ended";
}
