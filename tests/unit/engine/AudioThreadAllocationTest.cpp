// Counts every heap allocation made by the thread that runs processBlock, while it runs it.
// malloc and its relatives are replaced for the whole test program (operator new, JUCE's HeapBlock
// and the C library all end there) and forward to the C library; counting is on only inside a
// CountAllocations scope, and only for the thread that opened it.

#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define MARVOLI_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define MARVOLI_COUNTS_ALLOCATIONS 0
 #endif
#endif
#ifndef MARVOLI_COUNTS_ALLOCATIONS
 #define MARVOLI_COUNTS_ALLOCATIONS 1
#endif

namespace
{
thread_local bool countingThisThread = false;
thread_local long allocationsOnThisThread = 0;

inline void noteAllocation() noexcept
{
    if (countingThisThread)
        ++allocationsOnThisThread;
}

/** Counts this thread's allocations while it lives. */
struct CountAllocations
{
    CountAllocations() { allocationsOnThisThread = 0; countingThisThread = true; }
    ~CountAllocations() { countingThisThread = false; }
    long count() const { return allocationsOnThisThread; }
};
} // namespace

#if MARVOLI_COUNTS_ALLOCATIONS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size) { noteAllocation(); return __libc_malloc (size); }
void* calloc (size_t n, size_t size) { noteAllocation(); return __libc_calloc (n, size); }
void* realloc (void* p, size_t size) { noteAllocation(); return __libc_realloc (p, size); }
void* memalign (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}
}
#endif

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr int block = 256;

/** A processor with a main sample and three long stereo takes in every variation. */
struct FullyLoaded : EngineHarness
{
    FullyLoaded() : EngineHarness (block)
    {
        access.installMainSample (rampSound (2, 48000));
        for (int v = 0; v < numVariations; ++v)
            for (int k = 0; k < numSlots; ++k)
                access.installSlot (v, k, constantSound (2, 48000, 0.01f * (float) (k + 1)));
    }

    long countAllocations (int numSamples, std::initializer_list<TimedMessage> events = {})
    {
        juce::AudioBuffer<float> out (processor.getTotalNumOutputChannels(), numSamples);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e.message, e.position);

        CountAllocations counter;
        processor.processBlock (out, midi);
        return counter.count();
    }
};

} // namespace

// A macro, since GTEST_SKIP returns only from the function it is written in.
#define SKIP_WITHOUT_ALLOCATION_COUNTING()                                  \
    if (! MARVOLI_COUNTS_ALLOCATIONS)                                       \
        GTEST_SKIP() << "the sanitizer owns malloc: no counting"

TEST (AudioThreadAllocation, TheCounterSeesOperatorNewAndAudioBuffers)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();

    CountAllocations counter;
    auto* p = new int (3);
    delete p;
    juce::AudioBuffer<float> grown (2, 64);
    EXPECT_EQ (counter.count(), 2);
}

TEST (AudioThreadAllocation, SteadyStateWithAllVariationsPlayingAllocatesNothing)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();

    for (float effects : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (effects);
        FullyLoaded e;
        e.set (ParameterIDs::effectsOn, effects);

        // Eight notes, one per block: variations 2..8, then 1.
        for (int i = 0; i < numVariations; ++i)
            e.countAllocations (block, { { 10 * i, noteOn (24 + i) } });
        pumpMessages();

        for (int v = 0; v < numVariations; ++v)
            ASSERT_TRUE (e.access.variationActive()[v]) << v;

        // Full blocks, shorter blocks, a block longer than prepared, note-offs, controllers, an
        // effects switch: none of it allocates.
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ (e.countAllocations (block), 0) << "block " << i;
        EXPECT_EQ (e.countAllocations (100, { { 5, noteOff (31) }, { 6, juce::MidiMessage::controllerEvent (1, 7, 100) } }), 0);
        EXPECT_EQ (e.countAllocations (17), 0);
        EXPECT_EQ (e.countAllocations (3 * block + 5), 0);
        e.set (ParameterIDs::effectsOn, 1.0f - effects);
        EXPECT_EQ (e.countAllocations (block), 0);

        for (int v = 0; v < numVariations; ++v)
            EXPECT_TRUE (e.access.variationActive()[v]) << v;
    }
}

TEST (AudioThreadAllocation, ANoteOnAllocatesOnlyItsPostedMessage)
{
    SKIP_WITHOUT_ALLOCATION_COUNTING();

    FullyLoaded e;
    auto channel = std::make_shared<PlaybackMessageChannel> ([] (int, int) {});

    for (int notes : { 1, 3 })
    {
        SCOPED_TRACE (notes);

        pumpMessages();
        long perMessages = 0;
        {
            CountAllocations counter;
            for (int i = 0; i < notes; ++i)
                postPlaybackMessage (channel, 1, 1);
            perMessages = counter.count();
        }
        pumpMessages();

        EXPECT_GT (perMessages, 0);
        const long inBlock = notes == 1 ? e.countAllocations (block, { { 7, noteOn (30) } })
                                        : e.countAllocations (block, { { 0, noteOn (30) }, { 1, noteOn (40) }, { 2, noteOn (50) } });
        EXPECT_EQ (inBlock, perMessages);
        pumpMessages();
    }
}
