// The delay that lines every path up with the pitch stage: a block with fewer channels than the
// line was prepared for (a mono host after a stereo one) is delayed in the channels it has.
#include "dsp/AlignmentDelay.h"

#include <gtest/gtest.h>

using marvoli::dsp::AlignmentDelay;

TEST (AlignmentDelay, ABlockWithFewerChannelsThanPreparedIsDelayedInThoseItHas)
{
    AlignmentDelay line;
    line.prepare (2, 64, 10);
    line.setDelay (10);

    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 0, 1.0f);
    line.process (mono, 2, 64);

    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (mono.getSample (0, i), i == 10 ? 1.0f : 0.0f) << i;
}
