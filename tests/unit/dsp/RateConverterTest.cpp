// Converting a take to the session's rate: same duration, in time, flat across the audible band.
#include "dsp/RateConverter.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

using namespace marvoli;
using namespace marvoli::test;

TEST (RateConverter, SinesComeOutAtTheirLevelAndInTimeAtTheNewRate)
{
    // Compared sample by sample with the same sine made at the new rate: a gain error of 0.1 dB
    // or a shift of a tenth of a sample at 18 kHz would show.
    const std::pair<double, double> pairs[] { { 44100, 48000 }, { 48000, 44100 }, { 44100, 96000 },
                                              { 96000, 44100 }, { 48000, 96000 }, { 96000, 48000 } };
    for (auto [from, to] : pairs)
    {
        for (double frequency : { 100.0, 1000.0, 10000.0, 18000.0 })
        {
            SCOPED_TRACE (testing::Message() << from << " -> " << to << " Hz, " << frequency << " Hz sine");
            const int frames = (int) from / 4;
            const auto converted = dsp::RateConverter::convert (sine (frequency, from, frames), from, to);
            ASSERT_EQ (converted.getNumChannels(), 1);
            ASSERT_EQ (converted.getNumSamples(), (int) std::llround (frames * to / from));

            const auto ideal = sine (frequency, to, converted.getNumSamples());
            float worst = 0.0f;
            for (int i = converted.getNumSamples() / 4; i < 3 * converted.getNumSamples() / 4; ++i)
                worst = std::max (worst, std::abs (converted.getSample (0, i) - ideal.getSample (0, i)));
            EXPECT_LT (worst, 0.5f * 0.005f);
        }
    }
}

TEST (RateConverter, EqualRatesAndEmptySoundsAreCopied)
{
    auto sound = sine (440.0, 48000.0, 1000);
    sound.setSize (2, 1000, true, true);
    const auto same = dsp::RateConverter::convert (sound, 48000.0, 48000.0);
    ASSERT_EQ (same.getNumChannels(), 2);
    ASSERT_EQ (same.getNumSamples(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (same.getSample (0, i), sound.getSample (0, i));

    EXPECT_EQ (dsp::RateConverter::convert ({}, 44100.0, 48000.0).getNumSamples(), 0);
    EXPECT_EQ (dsp::RateConverter::convert (sound, 0.0, 48000.0).getNumSamples(), 1000) << "unknown rate";
    // The length told ahead is the length the conversion gives.
    EXPECT_EQ (dsp::RateConverter::convertedLength (1000, 0.0, 48000.0), 1000) << "unknown rate";
    EXPECT_EQ (dsp::RateConverter::convertedLength (1000, 48000.0, -1.0), 1000) << "unknown rate";
}

TEST (RateConverter, TheShortestSoundsComeOutAtTheirConvertedLength)
{
    // A sound of a frame or a few is converted like any other: its length follows the rates.
    const std::pair<double, double> rates[] { { 44100.0, 96000.0 }, { 96000.0, 44100.0 }, { 22050.0, 48000.0 } };
    for (const auto& [from, to] : rates)
    {
        for (int frames : { 1, 2, 3 })
        {
            SCOPED_TRACE (testing::Message() << frames << " frames from " << from << " to " << to << " Hz");
            juce::AudioBuffer<float> sound (2, frames);
            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    sound.setSample (ch, i, 0.5f);
            const auto converted = dsp::RateConverter::convert (sound, from, to);
            EXPECT_EQ (converted.getNumChannels(), 2);
            EXPECT_EQ (converted.getNumSamples(), (int) std::llround (frames * to / from));
        }
    }
}
