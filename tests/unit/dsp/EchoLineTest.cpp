#include "dsp/EchoLine.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <vector>

using namespace marvoli::dsp;

namespace
{
using FrameworkLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
}

// The echo used the framework's linear line at whole-sample delays, cleared on every reset. The
// line that forgets instead of clearing must give the same samples: across wrap-arounds, resets at
// any point (just after one, in the middle of a wrap, twice in a row), and delays from 0 to the
// maximum changed while it runs.
TEST (EchoLine, PlaysLikeTheFrameworksLineThatIsClearedOnEveryReset)
{
    struct Row
    {
        int maximumDelay;
        std::vector<int> delays;
        std::vector<int> resetsAt;
    };
    const Row rows[] {
        { 50, { 50, 1, 0, 49, 17 }, { 120, 121, 300, 301, 302, 777 } },
        { 3, { 3, 0, 2, 1 }, { 5, 6, 40, 41 } },
        { 1, { 1, 3, 0 }, { 9, 10 } }, // never shorter than four samples, like the framework's
        { 1000, { 999, 1000, 10, 1000 }, { 1500, 3100, 3101, 4003 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.maximumDelay);
        FrameworkLine reference;
        reference.prepare ({ 48000.0, 512, 1 });
        reference.setMaximumDelayInSamples (row.maximumDelay);
        EchoLine line;
        line.setMaximumDelay (row.maximumDelay);
        ASSERT_EQ (line.getMaximumDelay(), reference.getMaximumDelayInSamples());

        // A feedback loop, as the echo runs it: what comes out goes back in with the input.
        juce::Random random (7);
        float referenceLast = 0.0f, last = 0.0f;
        const int length = 5 * (row.maximumDelay + 1) + 997;
        const int delayPeriod = length / (int) row.delays.size() + 1;
        size_t nextReset = 0;
        int differences = 0;
        for (int i = 0; i < length; ++i)
        {
            if (nextReset < row.resetsAt.size() && row.resetsAt[nextReset] == i)
            {
                reference.reset();
                line.reset();
                ++nextReset;
            }

            const auto delay = row.delays[(size_t) (i / delayPeriod)];
            const auto x = random.nextFloat() - 0.5f;

            reference.setDelay ((float) delay);
            const auto expected = reference.popSample (0);
            reference.pushSample (0, 0.5f * (x + expected));

            const auto got = line.read (delay);
            line.write (0.5f * (x + got));

            if (got != expected && ++differences < 5)
                ADD_FAILURE() << "sample " << i << " at delay " << delay << ": " << got << " instead of " << expected;
            referenceLast = expected;
            last = got;
        }
        EXPECT_EQ (differences, 0);
        EXPECT_NE (referenceLast, 0.0f) << "the line still sounds at the end";
        EXPECT_EQ (last, referenceLast);
    }
}
