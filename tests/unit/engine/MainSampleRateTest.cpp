// The main voice's reading of its sound: band-limited when transposed, exact at its own speed, and
// rate-correct; and takes that wait for their session-rate copy.
#include "support/EngineHarness.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <random>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
using Quality = dsp::BandLimitedInterpolator::Quality;

/** The main voice's output for one note over `frames` samples, in 512-sample blocks. */
std::vector<float> playMainSample (EngineHarness& e, int note, int frames)
{
    std::vector<float> heard;
    for (int done = 0; done < frames; done += 512)
    {
        const auto out = done == 0 ? e.run (512, { { 0, noteOn (note) } }) : e.run (512);
        heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
    }
    heard.resize ((size_t) frames);
    return heard;
}
} // namespace

TEST (MainSampleRate, TransposedSawtoothCarriesAlmostNoInharmonicEnergy)
{
    // A band-limited 1 kHz sawtooth at the session's rate, a fifth up: everything the reader
    // folds back from above the new Nyquist frequency lands between the harmonics. Linear
    // interpolation is the control that shows the measure sees the fault.
    constexpr double rate = 48000.0;
    struct Case
    {
        Quality quality;
        double boundDb;
        bool below;
    };
    const Case cases[] { { Quality::high, -70.0, true }, { Quality::linear, -40.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quality == Quality::high ? "band-limited" : "linear");
        EngineHarness e (512, 1, rate);
        e.engine.setMainSampleQuality (c.quality);
        e.access.installMainSample (bandLimitedSawtooth (1000.0, rate, 48000), rate);

        const auto heard = playMainSample (e, 24 + 7, 24000);
        const double fundamental = 1000.0 * std::pow (2.0, 7.0 / 12.0) / rate;
        const double db = nonHarmonicToHarmonicDb (heard, 2048, 16384, fundamental);
        if (c.below)
            EXPECT_LT (db, c.boundDb);
        else
            EXPECT_GT (db, c.boundDb);
    }
}

TEST (MainSampleRate, SoundAtTheSessionRateAtNote24IsReadSampleForSample)
{
    // Full-band noise shows any filtering at all; both session rates and both qualities.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> sound (2, 3000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sound.getNumSamples(); ++i)
            sound.setSample (ch, i, noise (random));

    for (double rate : { 44100.0, 96000.0 })
    {
        for (auto quality : { Quality::standard, Quality::high })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, quality " << (int) quality);
            EngineHarness e (512, 2, rate);
            e.engine.setMainSampleQuality (quality);
            e.access.installMainSample (sound, rate);

            std::vector<float> left, right;
            for (int done = 0; done < 3584; done += 512)
            {
                const auto out = done == 0 ? e.run (512, { { 0, noteOn (24) } }) : e.run (512);
                left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
                right.insert (right.end(), out.getReadPointer (1), out.getReadPointer (1) + 512);
            }
            for (int i = 0; i < 3584; ++i)
            {
                ASSERT_EQ (left[(size_t) i], i < 3000 ? sound.getSample (0, i) : 0.0f) << "sample " << i;
                ASSERT_EQ (right[(size_t) i], i < 3000 ? sound.getSample (1, i) : 0.0f) << "sample " << i;
            }
        }
    }
}

TEST (MainSampleRate, StepFollowsTheSoundsRateAndThePreparedRate)
{
    // A 440 Hz sine recorded at 44.1 kHz: in a 48 kHz session, then after the host prepares at
    // 96 kHz, and a note an octave up; a sound given as "the session's" takes the first rate it
    // is prepared at and keeps it.
    struct Case
    {
        const char* name;
        double soundRate; // 0: the session's
        double firstSession, session;
        int note;
        double hz;
    };
    const Case cases[] {
        { "44.1 kHz sound, 48 kHz session", 44100.0, 48000.0, 48000.0, 24, 440.0 },
        { "44.1 kHz sound, prepared again at 96 kHz", 44100.0, 48000.0, 96000.0, 24, 440.0 },
        { "an octave up", 44100.0, 48000.0, 48000.0, 36, 880.0 },
        { "no rate: the first session's, kept", 0.0, 44100.0, 96000.0, 24, 440.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness e (512, 1, c.firstSession);
        e.access.installMainSample (sine (440.0, c.soundRate > 0.0 ? c.soundRate : c.firstSession,
                                          (int) (c.soundRate > 0.0 ? c.soundRate : c.firstSession)),
                                    c.soundRate);
        if (c.session != c.firstSession)
        {
            e.engine.prepare (c.session, 512, 1);
        }

        const auto heard = playMainSample (e, c.note, (int) (1.2 * c.session));
        const double seconds = 440.0 / c.hz;
        EXPECT_NEAR (zeroCrossingFrequency (heard, c.session, 1000, soundingLength (heard) - 1000), c.hz, 0.05);
        EXPECT_NEAR ((double) soundingLength (heard) / c.session, seconds, 0.001);
    }
}

TEST (MainSampleRate, TakeAtAnotherRateWaitsSilentlyForItsCopy)
{
    // A take recorded at 44.1 kHz in a 48 kHz session plays only once its session-rate copy is
    // there, and waits again when the host prepares at another rate.
    EngineHarness e (256, 1, 48000.0);
    e.set (ParameterIDs::mix, 100.0f);
    e.set (ParameterIDs::effectsOn, 0.0f);
    for (int step = 0; step < 8; ++step)
        e.setPad (step, 2); // every note plays variation index 1
    e.engine.installSlot (1, 0, *std::make_unique<juce::AudioBuffer<float>> (constantSound (1, 44100, 0.5f)), 44100.0);
    EXPECT_TRUE (e.engine.slotNeedsSessionCopy (1, 0));

    auto out = e.run (256, { { 0, noteOn (60) } });
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f) << "a take at the wrong rate must not sound";

    PlaybackEngine::SessionCopy copy { rampSound (1, 48000, 1.0e-5f), 48000.0 };
    e.engine.installSessionCopy (1, 0, copy);
    EXPECT_FALSE (e.engine.slotNeedsSessionCopy (1, 0));
    out = e.run (256, { { 0, noteOn (60) } });
    EXPECT_NEAR (out.getSample (0, 99), 100.0f * 1.0e-5f, 1.0e-7f);

    e.engine.prepare (96000.0, 256, 1);
    EXPECT_TRUE (e.engine.slotNeedsSessionCopy (1, 0));
    out = e.run (256, { { 0, noteOn (60) } });
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);

    PlaybackEngine::SessionCopy faster { rampSound (1, 96000, 2.0e-5f), 96000.0 };
    e.engine.installSessionCopy (1, 0, faster);
    out = e.run (256, { { 0, noteOn (60) } });
    EXPECT_NEAR (out.getSample (0, 99), 100.0f * 2.0e-5f, 1.0e-7f);
}
