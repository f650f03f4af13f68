// Counts every heap allocation made by the thread that runs processBlock, while it runs it.
// The test program's allocator replacement (support/AllocationCounter) sees operator new, JUCE's
// HeapBlock and the C library alike; counting is on only inside a CountAllocations scope, and only
// for the thread that opened it.

#include "support/AllocationCounter.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace
{
/** Counts this thread's allocations while it lives. */
struct CountAllocations
{
    long count() const { return counter.getCount(); }
    ThreadAllocationCounter counter;
};
} // namespace

#define MARVOLI_COUNTS_ALLOCATIONS (ThreadAllocationCounter::isAvailable())

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr int block = 256;

/** An engine with a main sample and three long stereo takes in every variation. */
struct FullyLoaded : EngineHarness
{
    FullyLoaded()
        : EngineHarness (block)
    {
        access.installMainSample (rampSound (2, 48000));
        for (int v = 0; v < numVariations; ++v)
            for (int k = 0; k < numSlots; ++k)
                access.installSlot (v, k, constantSound (2, 48000, 0.01f * (float) (k + 1)));
    }

    long countAllocations (int numSamples, std::initializer_list<TimedMessage> events = {})
    {
        juce::AudioBuffer<float> out (channels, numSamples);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e.message, e.position);

        // Variations 1, 3 and 6 on outputs of their own when asked.
        std::array<juce::AudioBuffer<float>, numVariations> own;
        PlaybackEngine::VariationOutputs outputs {};
        if (routed)
        {
            for (int v : { 0, 2, 5 })
            {
                own[(size_t) v].setSize (2, numSamples);
                outputs[(size_t) v] = &own[(size_t) v];
            }
        }

        CountAllocations counter;
        engine.process (out, midi, outputs);
        return counter.count();
    }

    bool routed = false;
};

} // namespace

// A macro, since GTEST_SKIP returns only from the function it is written in.
#define SKIP_WITHOUT_ALLOCATION_COUNTING() \
    if (! MARVOLI_COUNTS_ALLOCATIONS)      \
    GTEST_SKIP() << "the sanitizer owns malloc: no counting"

TEST (AudioThreadAllocation, TheCounterSeesOperatorNewAndAudioBuffers)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();

    CountAllocations counter;
    int* volatile p = new int (3); // volatile: the compiler may not drop the pair
    delete p;
    juce::AudioBuffer<float> grown (2, 64);
    EXPECT_EQ (counter.count(), 2);
}

TEST (AudioThreadAllocation, SteadyStateWithAllVariationsPlayingAllocatesNothing)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();

    for (const auto& [effects, routed] : { std::pair { 1.0f, false }, { 0.0f, false }, { 1.0f, true }, { 0.0f, true } })
    {
        SCOPED_TRACE (testing::Message() << "effects " << effects << ", own outputs " << routed);
        FullyLoaded e;
        e.routed = routed;
        e.set (ParameterIDs::effectsOn, effects);

        // Eight notes, one per block: variations 2..8, then 1.
        for (int i = 0; i < numVariations; ++i)
            e.countAllocations (block, { { 10 * i, noteOn (24 + i) } });
        pumpMessages();

        for (int v = 0; v < numVariations; ++v)
            ASSERT_TRUE (e.access.engine.isVariationActive (v)) << v;

        // Full blocks, shorter blocks, a block longer than prepared, note-offs, controllers, an
        // effects switch: none of it allocates.
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ (e.countAllocations (block), 0) << "block " << i;
        EXPECT_EQ (
            e.countAllocations (100, { { 5, noteOff (31) }, { 6, juce::MidiMessage::controllerEvent (1, 7, 100) } }),
            0);
        EXPECT_EQ (e.countAllocations (17), 0);
        EXPECT_EQ (e.countAllocations (3 * block + 5), 0);
        e.set (ParameterIDs::effectsOn, 1.0f - effects);
        EXPECT_EQ (e.countAllocations (block), 0);

        for (int v = 0; v < numVariations; ++v)
            EXPECT_TRUE (e.access.engine.isVariationActive (v)) << v;
    }
}

TEST (AudioThreadAllocation, NotesAllocateNothing)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();

    FullyLoaded e;
    EXPECT_EQ (e.countAllocations (block, { { 7, noteOn (30) } }), 0);
    EXPECT_EQ (e.countAllocations (block, { { 0, noteOn (30) }, { 1, noteOn (40) }, { 2, noteOn (50) } }), 0);
    EXPECT_EQ (e.access.engine.getLastTrigger().serial, 4u) << "every note was published";
}

TEST (AudioThreadAllocation, TranspositionsHandedOverAndSourceSwitchesAllocateNothing)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();

    // Every variation pitched and fully wet while its takes play: the shifters run until the
    // transpositions come, the stages cross over to them, the pitch moves on (the shifters start
    // again from their rest) and a take is replaced together with its transposition.
    FullyLoaded e;
    for (int v = 0; v < numVariations; ++v)
    {
        e.set (ParameterIDs::effect (v, EffectKind::pitch, EffectParam::attribute), 5.0f);
        e.set (ParameterIDs::effect (v, EffectKind::pitch, EffectParam::mix), 100.0f);
    }
    for (int i = 0; i < numVariations; ++i)
        e.countAllocations (block, { { 10 * i, noteOn (24 + i) } });
    pumpMessages();

    auto playAWhile = [&e] (const char* when)
    {
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ (e.countAllocations (block), 0) << when << ", block " << i;
    };
    playAWhile ("through the shifters");

    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            ASSERT_TRUE (e.access.transposeSlot (v, k, 5.0f));
    playAWhile ("crossing over to the transpositions");
    EXPECT_FALSE (e.access.effectRacks()[0].pitch.isShifterRunning());

    e.set (ParameterIDs::effect (0, EffectKind::pitch, EffectParam::attribute), -3.0f);
    playAWhile ("the pitch moved on");
    EXPECT_TRUE (e.access.effectRacks()[0].pitch.isShifterRunning());

    auto replacement = constantSound (2, 48000, 0.02f);
    PlaybackEngine::TransposedTake transposed { dsp::TakeTransposer::transpose (replacement, 48000.0, 5.0f), 5.0f,
                                                48000.0 };
    e.access.engine.installSlot (1, 0, replacement, 48000.0, nullptr, &transposed);
    EXPECT_EQ (e.countAllocations (block, { { 3, noteOn (40) } }), 0);
    playAWhile ("after a take came with its transposition");
    for (int v = 0; v < numVariations; ++v)
        EXPECT_TRUE (e.access.engine.isVariationActive (v)) << v;
}
