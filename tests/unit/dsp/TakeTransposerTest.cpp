// Whole takes transposed ahead of time: as long as the take, the take itself at 0 semitones, sound
// however short the take, and a clear refusal (an empty result) for what cannot be transposed.
#include "dsp/TakeTransposer.h"

#include <gtest/gtest.h>

#include <atomic>

using marvoli::dsp::TakeTransposer;

namespace
{
juce::AudioBuffer<float> click (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int ch = 0; ch < channels; ++ch)
        b.setSample (ch, 0, 1.0f);
    return b;
}
} // namespace

TEST (TakeTransposer, KeepsTheTakesLengthAndSoundsHoweverShortTheTake)
{
    for (int length : { 1, 64, 1000, 9000 })
    {
        for (float semitones : { -12.0f, 7.0f })
        {
            SCOPED_TRACE (testing::Message() << length << " samples at " << semitones << " semitones");
            const auto shifted = TakeTransposer::transpose (click (2, length), 48000.0, semitones);
            ASSERT_EQ (shifted.getNumChannels(), 2);
            ASSERT_EQ (shifted.getNumSamples(), length);
            // The click stays on its own sample, spread a little by the shift.
            EXPECT_GT (shifted.getMagnitude (0, 0, std::min (length, 32)), 0.1f);
            EXPECT_GT (shifted.getMagnitude (1, 0, std::min (length, 32)), 0.1f);
        }
    }
}

TEST (TakeTransposer, NoShiftIsAnExactCopyAndWhatCannotBeTransposedComesBackEmpty)
{
    const auto take = click (1, 500);
    const auto same = TakeTransposer::transpose (take, 44100.0, 0.0f);
    ASSERT_EQ (same.getNumSamples(), 500);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (same.getSample (0, i), take.getSample (0, i));

    std::atomic<bool> cancelled { true };
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
        const std::atomic<bool>* cancel;
    };
    const Case refused[] { { "an empty take", {}, 48000.0, nullptr },
                           { "a rate below the stretcher's", click (1, 500), 4000.0, nullptr },
                           { "a rate above it", click (1, 500), 400000.0, nullptr },
                           { "cancelled", click (1, 500), 48000.0, &cancelled } };
    for (const auto& c : refused)
        EXPECT_EQ (TakeTransposer::transpose (c.audio, c.rate, 5.0f, c.cancel).getNumSamples(), 0) << c.name;
}
