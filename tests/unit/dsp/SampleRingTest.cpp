// The pitch shifter's ring of samples: what fits is kept in order across the wrap, what does not
// is refused and counted.
#include "dsp/SampleRing.h"

#include <gtest/gtest.h>

#include <vector>

using marvoli::dsp::SampleRing;

TEST (SampleRing, KeepsWhatFitsInOrderAndRefusesTheRest)
{
    SampleRing ring (4);
    const float in[] { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f };
    float out[6] {};

    EXPECT_EQ (ring.write (in, 3), 3u);
    EXPECT_EQ (ring.read (out, 2), 2u);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], 2.0f);

    // Across the end of the storage, and more than the room left: only what fits goes in.
    EXPECT_EQ (ring.write (in + 3, 3), 3u);
    EXPECT_EQ (ring.getReadSpace(), 4u);
    EXPECT_EQ (ring.getWriteSpace(), 0u);
    EXPECT_EQ (ring.write (in, 2), 0u) << "written into a full ring";

    EXPECT_EQ (ring.read (out, 6), 4u);
    const std::vector<float> read (out, out + 4);
    EXPECT_EQ (read, (std::vector<float> { 3.0f, 4.0f, 5.0f, 6.0f }));
    EXPECT_EQ (ring.read (out, 1), 0u) << "read from an empty ring";
}
