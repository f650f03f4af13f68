// The sound bank's hand-over: what a writer gets back of the sound it replaced, with and without a
// reader on another thread (a save) holding a share of it.
#include "engine/SoundBank.h"
#include "support/NotesAndSounds.h"

#include <gtest/gtest.h>

#include <functional>

using namespace marvoli;

namespace
{
juce::AudioBuffer<float> constantSound (float value)
{
    return test::constantSound (2, 64, value);
}

/** Replaces the sound of one target (main sample, take, or a restore of the take) and returns what
    the writer got back. */
using Replace = std::function<juce::AudioBuffer<float> (SoundBank&, juce::AudioBuffer<float>)>;

struct Target
{
    const char* name;
    Replace replace;
    std::function<SoundBank::SharedSound (const SoundBank::SharedSounds&)> shared;
};

const Target targets[] {
    { "main sample",
      [] (SoundBank& bank, juce::AudioBuffer<float> next)
      {
          bank.installMainSample (next, 48000.0);
          return next;
      },
      [] (const SoundBank::SharedSounds& s) { return s.main; } },
    { "take",
      [] (SoundBank& bank, juce::AudioBuffer<float> next)
      {
          bank.installTake (3, 2, next, 48000.0, nullptr);
          return next;
      },
      [] (const SoundBank::SharedSounds& s) { return s.slots[3][2]; } },
    { "restored take",
      [] (SoundBank& bank, juce::AudioBuffer<float> next)
      {
          SoundBank::RestoredSounds restored;
          restored.takes[3][2].audio = std::move (next);
          restored.takes[3][2].rate = 48000.0;
          bank.installRestored (restored);
          return restored.takes[3][2].audio ? std::move (*restored.takes[3][2].audio) : juce::AudioBuffer<float>();
      },
      [] (const SoundBank::SharedSounds& s) { return s.slots[3][2]; } },
};
} // namespace

TEST (SoundBank, AReplacedSoundGoesBackToItsWriterUnlessAReaderStillHoldsIt)
{
    for (const auto& target : targets)
    {
        SCOPED_TRACE (target.name);
        SoundBank bank;
        target.replace (bank, constantSound (0.25f));

        // Nobody shares the sound: the writer gets it back to free.
        const auto first = target.replace (bank, constantSound (0.5f));
        ASSERT_EQ (first.getNumSamples(), 64);
        EXPECT_EQ (first.getSample (1, 63), 0.25f);

        // A save holds a share: the writer gets nothing, and the share still reads the old sound.
        auto held = target.shared (bank.share());
        ASSERT_NE (held.audio, nullptr);
        const auto whileHeld = target.replace (bank, constantSound (0.75f));
        EXPECT_EQ (whileHeld.getNumSamples(), 0);
        EXPECT_EQ (held.audio->getSample (0, 0), 0.5f);
        EXPECT_TRUE (held.identity.lock() != nullptr);
        held = {};

        // A share let go of before the next hand-over leaves the sound to its writer again.
        target.shared (bank.share());
        const auto afterShare = target.replace (bank, constantSound (1.0f));
        ASSERT_EQ (afterShare.getNumSamples(), 64);
        EXPECT_EQ (afterShare.getSample (0, 0), 0.75f);
    }
}

TEST (SoundBank, EveryShareOfOneSoundHasOneIdentityThatNoLaterSoundTakes)
{
    SoundBank bank;
    auto first = constantSound (0.25f);
    bank.installTake (0, 0, first, 48000.0, nullptr);

    const auto a = bank.share().slots[0][0];
    const auto b = bank.share().slots[0][0];
    EXPECT_FALSE (a.identity.owner_before (b.identity) || b.identity.owner_before (a.identity));

    auto second = constantSound (0.5f);
    bank.installTake (0, 0, second, 48000.0, nullptr);
    const auto c = bank.share().slots[0][0];
    EXPECT_TRUE (a.identity.owner_before (c.identity) || c.identity.owner_before (a.identity));
}
