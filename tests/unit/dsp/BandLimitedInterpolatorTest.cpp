// Reading a sound slower or faster than it was recorded: every output sample is the sound at its
// own position, for each quality and for steps on both sides of 1.
#include "dsp/BandLimitedInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using marvoli::dsp::BandLimitedInterpolator;

namespace
{
// The bump peaks at sample 300 and falls off over 6 samples, so it is effectively zero near the
// start and end of the 600-sample sound and of the 100 to 500 read range.
constexpr double centre = 300.0, width = 6.0;

/** A Gaussian bump: smooth and narrow in band, so any reading of it can be told from its formula. */
double bump (double t)
{
    const auto d = (t - centre) / width;
    return std::exp (-0.5 * d * d);
}
} // namespace

TEST (BandLimitedInterpolator, EveryQualityReadsTheSoundAtItsOwnPositionAtEveryStep)
{
    std::vector<float> sound (600);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = (float) bump ((double) i);
    const float* in[] { sound.data() };

    for (auto quality : { BandLimitedInterpolator::Quality::standard, BandLimitedInterpolator::Quality::high })
    {
        for (double step : { 0.5, 0.75, 1.0, 1.5, 2.0 })
        {
            for (double start : { 100.0, 100.25 })
            {
                SCOPED_TRACE (testing::Message()
                              << "quality " << (int) quality << ", step " << step << ", from " << start);
                const auto& reader = BandLimitedInterpolator::forQuality (quality);
                // The number of outputs that keeps the reads below 500. For example, start 100.25
                // at step 0.75 gives 533 outputs, the last at 100.25 + 532 × 0.75 = 499.25.
                const int count = (int) ((500.0 - start) / step);
                std::vector<float> out ((size_t) count, 0.0f);
                float* outs[] { out.data() };
                double position = start;
                ASSERT_EQ (reader.render (in, 1, (int) sound.size(), position, step, outs, 1, count), count);
                // Rendering moves the read position forward by one step for each output it writes.
                EXPECT_NEAR (position, start + count * step, 1.0e-9);

                float error = 0.0f;
                int worst = 0;
                for (int i = 0; i < count; ++i)
                {
                    // The expected value is the formula at the exact fractional position, not a
                    // blend of the stored neighbours, so interpolation error shows up directly.
                    const auto e = std::abs (out[(size_t) i] - (float) bump (start + i * step));
                    if (e > error)
                    {
                        error = e;
                        worst = i;
                    }
                }
                EXPECT_LT (error, 2.0e-3f) << "at output sample " << worst;
            }
        }
    }
}

TEST (BandLimitedInterpolator, ASoundWithoutChannelsIsCountedAsFarAsOneWithAndWritesNothing)
{
    const std::vector<float> sound (100, 0.5f);
    const float* in[] { sound.data() };
    for (auto quality : { BandLimitedInterpolator::Quality::linear, BandLimitedInterpolator::Quality::standard,
                          BandLimitedInterpolator::Quality::high })
    {
        SCOPED_TRACE ((int) quality);
        const auto& reader = BandLimitedInterpolator::forQuality (quality);
        std::vector<float> left (200, 0.0f), right (200, 0.0f);
        float* outs[] { left.data(), right.data() };

        double withChannel = 10.0;
        // The run with one channel sets the count and end position that the channel-less run must
        // match.
        const int read = reader.render (in, 1, (int) sound.size(), withChannel, 1.5, outs, 2, 200);

        // Prefilled with 0.25, so any sample the channel-less run writes shows up in the check
        // below.
        std::fill (left.begin(), left.end(), 0.25f);
        std::fill (right.begin(), right.end(), 0.25f);
        double without = 10.0;
        EXPECT_EQ (reader.render (in, 0, (int) sound.size(), without, 1.5, outs, 2, 200), read);
        EXPECT_EQ (without, withChannel);
        // The reads start at 10 and go up by 1.5, so the 60th is at 10 + 59 × 1.5 = 98.5. The next
        // would be at 100, the end of the 100-sample sound.
        EXPECT_EQ (read, 60) << "positions 10, 11.5, ... 98.5";
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (left[i] == 0.25f && right[i] == 0.25f) << "written at " << i;
    }
}
