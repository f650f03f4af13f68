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

/** A restore that brings slot k of variation v a new take and nothing else. */
Target restoredTake (const char* name, int v, int k)
{
    return { name,
             [v, k] (SoundBank& bank, juce::AudioBuffer<float> next)
             {
                 SoundBank::RestoredSounds restored;
                 restored.takes[v][k].audio = std::move (next);
                 restored.takes[v][k].rate = 48000.0;
                 bank.installRestored (restored);
                 return restored.takes[v][k].audio ? std::move (*restored.takes[v][k].audio)
                                                   : juce::AudioBuffer<float>();
             },
             [v, k] (const SoundBank::SharedSounds& s) { return s.slots[v][k]; } };
}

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
    restoredTake ("restored take", 3, 2),
    restoredTake ("restored take in the first slot of the first variation", 0, 0),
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

TEST (SoundBank, ATranspositionBelongsToTheTakeItWasMadeFromAndTheSessionRate)
{
    SoundBank bank;
    bank.setSessionRate (48000.0);
    auto take = constantSound (0.1f);
    bank.installTake (0, 0, take, 48000.0, nullptr);

    auto transposition = [] (float value, double rate = 48000.0) {
        return SoundBank::TransposedTake { constantSound (value), 5.0f, rate };
    };
    auto playedTranspose = [&bank] { return bank.readTransposedTake (0, 0); };

    // Made from the take as it is: taken, and read with its pitch.
    const auto played = bank.sharePlayedTake (0, 0);
    ASSERT_NE (played.audio, nullptr);
    EXPECT_FALSE (played.transposition.has_value());
    auto fresh = transposition (0.5f);
    ASSERT_TRUE (bank.installTransposedTake (0, 0, fresh, played.changes));
    ASSERT_NE (playedTranspose(), nullptr);
    EXPECT_EQ (playedTranspose()->transposition, 5.0f);
    EXPECT_EQ (bank.getTransposedBytes(), 2 * 64 * (std::int64_t) sizeof (float));
    EXPECT_EQ (bank.sharePlayedTake (0, 0).transposition, 5.0f);

    // Each way the slot's sound changes lets its transposition go, and one made before is refused.
    struct Change
    {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] {
        { "a new take",
          [&bank]
          {
              auto next = constantSound (0.2f);
              bank.installTake (0, 0, next, 48000.0, nullptr);
          } },
        { "the take cleared", [&bank] { bank.clearTake (0, 0); } },
        { "a new session rate", [&bank] { bank.setSessionRate (44100.0); } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        bank.setSessionRate (48000.0);
        auto again = constantSound (0.1f);
        bank.installTake (0, 0, again, 48000.0, nullptr);
        const auto before = bank.sharePlayedTake (0, 0);
        auto made = transposition (0.5f);
        ASSERT_TRUE (bank.installTransposedTake (0, 0, made, before.changes));

        change.apply();
        EXPECT_EQ (playedTranspose(), nullptr);
        EXPECT_EQ (bank.getTransposedBytes(), 0);
        auto late = transposition (0.5f);
        EXPECT_FALSE (bank.installTransposedTake (0, 0, late, before.changes)) << "made from what went";
        EXPECT_EQ (late.audio.getSample (0, 0), 0.5f) << "a refused copy goes back to its maker";
    }

    // One made for another rate than the session's is refused; one handed over with its take stays.
    bank.setSessionRate (48000.0);
    auto next = constantSound (0.3f);
    auto withIt = transposition (0.7f);
    bank.installTake (0, 0, next, 48000.0, nullptr, &withIt);
    ASSERT_NE (playedTranspose(), nullptr);
    EXPECT_EQ (playedTranspose()->audio.getSample (0, 0), 0.7f);
    auto otherRate = transposition (0.9f, 44100.0);
    EXPECT_FALSE (bank.installTransposedTake (0, 0, otherRate, bank.sharePlayedTake (0, 0).changes));

    bank.dropTransposedTakes (0);
    EXPECT_EQ (playedTranspose(), nullptr);
}

TEST (SoundBank, ANewTakeAtAnotherRateNeverPlaysTheSessionCopyOfTheTakeItReplaced)
{
    // The old take at 44.1 kHz plays its 48 kHz copy; a new take at 44.1 kHz comes without a copy,
    // by each way a take arrives: until its own copy is made it plays nothing, and it asks for one.
    struct Arrival
    {
        const char* name;
        std::function<void (SoundBank&, juce::AudioBuffer<float>)> install;
    };
    const Arrival arrivals[] {
        { "a new take",
          [] (SoundBank& bank, juce::AudioBuffer<float> next) { bank.installTake (0, 0, next, 44100.0, nullptr); } },
        { "a restore",
          [] (SoundBank& bank, juce::AudioBuffer<float> next)
          {
              SoundBank::RestoredSounds restored;
              restored.takes[0][0].audio = std::move (next);
              restored.takes[0][0].rate = 44100.0;
              bank.installRestored (restored);
          } },
    };

    for (const auto& arrival : arrivals)
    {
        SCOPED_TRACE (arrival.name);
        SoundBank bank;
        bank.setSessionRate (48000.0);
        auto old = constantSound (0.1f);
        SoundBank::SessionCopy oldCopy { constantSound (0.15f), 48000.0 };
        bank.installTake (0, 0, old, 44100.0, &oldCopy);
        ASSERT_NE (bank.sharePlayedTake (0, 0).audio, nullptr);
        ASSERT_EQ (bank.sharePlayedTake (0, 0).audio->getSample (0, 0), 0.15f);

        arrival.install (bank, constantSound (0.2f));
        const auto played = bank.sharePlayedTake (0, 0);
        EXPECT_TRUE (played.audio == nullptr || played.audio->getSample (0, 0) != 0.15f) << "the old take's copy";
        EXPECT_TRUE (bank.needsSessionCopy (0, 0));
    }
}

TEST (SoundBank, ACopyPlaysOnlyAtTheRateItWasMadeForAndAPrepareAtThatRateKeepsIt)
{
    // A host prepares again at the rate it had: the session-rate copy of a take recorded at another
    // rate and the transposition of a take both stay, so nothing waits to be made again.
    SoundBank bank;
    bank.setSessionRate (48000.0);
    auto take = constantSound (0.1f);
    SoundBank::SessionCopy copy { constantSound (0.15f), 48000.0 };
    SoundBank::TransposedTake transposition { constantSound (0.5f), 5.0f, 48000.0 };
    bank.installTake (0, 0, take, 44100.0, &copy, &transposition);
    ASSERT_NE (bank.readTransposedTake (0, 0), nullptr);
    ASSERT_NE (bank.sharePlayedTake (0, 0).audio, nullptr);

    bank.setSessionRate (48000.0);
    EXPECT_NE (bank.readTransposedTake (0, 0), nullptr);
    const auto played = bank.sharePlayedTake (0, 0);
    ASSERT_NE (played.audio, nullptr);
    EXPECT_EQ (played.audio->getSample (0, 0), 0.15f);
    EXPECT_FALSE (bank.needsSessionCopy (0, 0));

    // Another rate lets both go.
    bank.setSessionRate (96000.0);
    EXPECT_EQ (bank.readTransposedTake (0, 0), nullptr);
    EXPECT_EQ (bank.sharePlayedTake (0, 0).audio, nullptr);
    EXPECT_TRUE (bank.needsSessionCopy (0, 0));

    // A copy made for the rate the session had when its making began is never played at the new
    // one, whether it comes with its take or after it.
    auto late = constantSound (0.2f);
    SoundBank::SessionCopy stale { constantSound (0.25f), 48000.0 };
    bank.installTake (0, 0, late, 44100.0, &stale);
    EXPECT_EQ (bank.sharePlayedTake (0, 0).audio, nullptr) << "a copy for 48 kHz played at 96 kHz";
    EXPECT_TRUE (bank.needsSessionCopy (0, 0));
    SoundBank::SessionCopy staleAgain { constantSound (0.3f), 48000.0 };
    bank.installSessionCopy (0, 0, staleAgain);
    EXPECT_EQ (bank.sharePlayedTake (0, 0).audio, nullptr) << "a copy for 48 kHz played at 96 kHz";
    EXPECT_TRUE (bank.needsSessionCopy (0, 0));
}
