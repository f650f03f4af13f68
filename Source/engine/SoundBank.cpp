/*
 * Implements the bank's writers and the reads that need the writers' lock. Each replacement builds
 * its new sound before taking the lock, publishes it under the lock, waits for the audio block in
 * progress, then hands the replaced audio back to the caller or lets it go when the function
 * returns. A slot holds three published sounds (take, session-rate copy, transposition), and
 * replacing the take or copy also unpublishes the transposition made from it. A transposition is
 * accepted only against the change count read with sharePlayedTake.
 */
#include "SoundBank.h"

#include <algorithm>
#include <cmath>

namespace marvoli
{
namespace
{
std::shared_ptr<PublishedSound::Sound> makeSound (juce::AudioBuffer<float>&& audio, double rate)
{
    auto sound = std::make_shared<PublishedSound::Sound>();
    sound->audio = std::move (audio);
    sound->rate = rate;
    return sound;
}

std::shared_ptr<PublishedSound::Sound> makeCopy (SoundBank::SessionCopy& copy)
{
    // An all-empty copy means "no copy", so installing it clears the slot's copy; a copy with
    // channels but no samples still becomes a sound.
    if (copy.audio.getNumChannels() == 0 && copy.audio.getNumSamples() == 0)
        return nullptr;
    return makeSound (std::move (copy.audio), copy.rate);
}

/** The audio of a replaced sound for the caller to free, or nothing while a reader on another
    thread (a save) still holds it: that reader frees it when done. Called under the writers' lock,
    which every sharer takes, so no new share can appear meanwhile. */
juce::AudioBuffer<float> takeAudio (std::shared_ptr<PublishedSound::Sound>& previous)
{
    juce::AudioBuffer<float> audio;
    if (previous != nullptr && previous->readers.load (std::memory_order_acquire) == 0)
        audio = std::move (previous->audio);
    // When the audio was not moved out, dropping this reference leaves it to the reader still
    // holding it, and the caller gets an empty buffer.
    previous.reset();
    return audio;
}

void giveBackCopy (std::shared_ptr<PublishedSound::Sound>& previous, SoundBank::SessionCopy& into)
{
    if (previous != nullptr)
        into = { std::move (previous->audio), previous->rate };
    else
        into = {};
}

std::shared_ptr<PublishedSound::Sound> makeTransposed (SoundBank::TransposedTake& copy)
{
    // No samples means no transposition, so installing the result clears the slot's transposition.
    if (copy.audio.getNumSamples() == 0)
        return nullptr;
    auto sound = makeSound (std::move (copy.audio), copy.rate);
    sound->transposition = copy.semitones;
    return sound;
}

/** The audio slot's take plays at `session`: the take's own, its copy's, or null. */
const juce::AudioBuffer<float>* playedAudio (const PublishedSound& sound, const PublishedSound& copy, double session)
{
    const auto* take = sound.read();
    if (take == nullptr)
        return nullptr;
    // Same choice as readTake: the take itself when its rate or the session's is 0 or they match;
    // a 44100 take in a 48000 session plays only a copy made for 48000.
    if (take->rate <= 0.0 || session <= 0.0 || take->rate == session)
        return &take->audio;
    const auto* converted = copy.read();
    return converted != nullptr && converted->rate == session ? &converted->audio : nullptr;
}

void giveBackTransposed (std::shared_ptr<PublishedSound::Sound>& previous, SoundBank::TransposedTake& into)
{
    if (previous != nullptr)
        into = { std::move (previous->audio), previous->transposition, previous->rate };
    else
        into = {};
    previous.reset();
}

bool isSlot (int v, int k) noexcept
{
    return juce::isPositiveAndBelow (v, numVariations) && juce::isPositiveAndBelow (k, numSlots);
}
} // namespace

double SoundBank::withSessionRate (double soundRate) const noexcept
{
    // A rate of 0 or below means the session's; before the first setSessionRate that is still 0,
    // and setSessionRate fills it in later.
    return soundRate > 0.0 ? soundRate : sessionRate.load (std::memory_order_relaxed);
}

void SoundBank::installMainSample (juce::AudioBuffer<float>& sound, double soundRate)
{
    // Built before the lock so the allocation does not hold up other writers; its rate is filled
    // in under the lock, where setSessionRate cannot change the session rate in between.
    auto fresh = makeSound (std::move (sound), 0.0);
    const std::scoped_lock writer (writerLock);
    fresh->rate = withSessionRate (soundRate);
    auto previous = mainSound.publish (std::move (fresh));
    // After this the audio thread can no longer be reading the previous sound, so its audio can be
    // handed back.
    blockEpoch.waitForBlockInProgress();
    sound = takeAudio (previous);
}

std::shared_ptr<PublishedSound::Sound> SoundBank::unpublishTransposed (Take& take)
{
    return take.transposed.isLoaded() ? take.transposed.publish (nullptr) : nullptr;
}

void SoundBank::installTake (int v, int k, juce::AudioBuffer<float>& sound, double soundRate, SessionCopy* copy,
                             TransposedTake* transposed)
{
    if (! isSlot (v, k))
        return;

    auto fresh = makeSound (std::move (sound), 0.0);
    auto freshCopy = copy != nullptr ? makeCopy (*copy) : nullptr;
    auto freshTransposed = transposed != nullptr ? makeTransposed (*transposed) : nullptr;
    auto& take = takes[v][k];
    const std::scoped_lock writer (writerLock);
    fresh->rate = withSessionRate (soundRate);
    std::shared_ptr<PublishedSound::Sound> previousCopy;
    // A slot with no copy before and none given is left untouched rather than republished as
    // empty.
    if (freshCopy != nullptr || take.sessionCopy.isLoaded())
        previousCopy = take.sessionCopy.publish (std::move (freshCopy));
    std::shared_ptr<PublishedSound::Sound> previousTransposed;
    if (freshTransposed != nullptr)
        freshTransposed->madeFrom = freshCopy != nullptr && fresh->rate != sessionRate.load (std::memory_order_relaxed)
                                        ? &freshCopy->audio
                                        : &fresh->audio;
    if (freshTransposed != nullptr || take.transposed.isLoaded())
        previousTransposed = take.transposed.publish (std::move (freshTransposed));
    auto previous = take.sound.publish (std::move (fresh));
    blockEpoch.waitForBlockInProgress();
    sound = takeAudio (previous);
    // Only a caller that passed a copy or transposition gets the previous one back; otherwise the
    // replaced ones are let go when this returns.
    if (copy != nullptr)
        giveBackCopy (previousCopy, *copy);
    if (transposed != nullptr)
        giveBackTransposed (previousTransposed, *transposed);
}

SoundBank::PlayedTake SoundBank::sharePlayedTake (int v, int k) const
{
    if (! isSlot (v, k))
        return {};

    const auto& take = takes[v][k];
    const std::scoped_lock writer (writerLock);
    PlayedTake played;
    // The sum of both change counts is what installTransposedTake compares later, read under the
    // lock together with the audio it describes.
    played.changes = take.sound.getChangeCount() + take.sessionCopy.getChangeCount();
    if (take.transposed.isLoaded())
        played.transposition = take.transposed.read()->transposition;

    const double session = sessionRate.load (std::memory_order_relaxed);
    const double rate = take.sound.getRate();
    // No take, or one of no samples: audio stays null, but changes and transposition are still
    // reported.
    if (! take.sound.isLoaded() || take.sound.get().getNumSamples() == 0)
        return played;
    if (rate <= 0.0 || session <= 0.0 || rate == session)
        played = { take.sound.share(), rate > 0.0 ? rate : session, played.changes, played.transposition };
    else if (take.sessionCopy.isLoaded() && take.sessionCopy.getRate() == session)
        played = { take.sessionCopy.share(), session, played.changes, played.transposition };
    return played;
}

bool SoundBank::installTransposedTake (int v, int k, TransposedTake& copy, std::uint32_t changesWhenRead)
{
    if (! isSlot (v, k))
        return false;

    auto& take = takes[v][k];
    std::shared_ptr<PublishedSound::Sound> previous;
    {
        const std::scoped_lock writer (writerLock);
        // If sharePlayedTake returned changes 5 and a new copy was installed meanwhile, the sum
        // has grown past 5 and the transposition is refused, leaving copy as the caller passed it.
        const double session = sessionRate.load (std::memory_order_relaxed);
        // Made from a take (or copy) that has gone since, or for a rate the session has left.
        if (take.sound.getChangeCount() + take.sessionCopy.getChangeCount() != changesWhenRead
            || ! take.sound.isLoaded() || copy.rate != session)
            return false;

        // Same choice as readTake, so madeFrom points at the very buffer the audio thread plays
        // for this slot.
        const auto* played = playedAudio (take.sound, take.sessionCopy, session);
        if (played == nullptr)
            return false;
        auto fresh = makeTransposed (copy);
        if (fresh != nullptr)
            fresh->madeFrom = played;
        previous = take.transposed.publish (std::move (fresh));
        // The wait stays inside the lock; the previous transposition is handed back only after the
        // lock is released.
        blockEpoch.waitForBlockInProgress();
    }
    giveBackTransposed (previous, copy);
    return true;
}

void SoundBank::dropTransposedTakes (int v)
{
    if (! juce::isPositiveAndBelow (v, numVariations))
        return;

    // Declared before the lock, so the dropped transpositions are destroyed only after the lock is
    // released.
    std::shared_ptr<PublishedSound::Sound> previous[numSlots]; // freed on leaving, after the block in progress
    const std::scoped_lock writer (writerLock);
    bool dropped = false;
    for (int k = 0; k < numSlots; ++k)
    {
        previous[k] = unpublishTransposed (takes[v][k]);
        dropped = dropped || previous[k] != nullptr;
    }
    // Nothing unpublished means nothing the audio thread could still be reading, so the wait is
    // skipped.
    if (dropped)
        blockEpoch.waitForBlockInProgress();
}

bool SoundBank::needsTransposition (int v, int k, float semitones) const
{
    if (! isSlot (v, k))
        return false;

    const auto& take = takes[v][k];
    const std::scoped_lock writer (writerLock);
    if (! take.sound.isLoaded() || take.sound.get().getNumSamples() == 0)
        return false;
    const auto* transposed = take.transposed.read();
    // Within 0.001 semitones counts as the same: holding 2.0 and asked for 2.0005 needs nothing.
    return transposed == nullptr || std::abs (transposed->transposition - semitones) > 0.001f;
}

std::int64_t SoundBank::getTransposedBytes() const
{
    const std::scoped_lock writer (writerLock);
    std::int64_t bytes = 0;
    for (const auto& variation : takes)
        for (const auto& take : variation)
            bytes += (std::int64_t) take.transposed.get().getNumChannels() * take.transposed.get().getNumSamples()
                     * (std::int64_t) sizeof (float);
    return bytes;
}

void SoundBank::installSessionCopy (int v, int k, SessionCopy& copy)
{
    if (! isSlot (v, k))
        return;

    // An empty copy becomes null, so this also clears the slot's copy.
    auto fresh = makeCopy (copy);
    const std::scoped_lock writer (writerLock);
    auto previous = takes[v][k].sessionCopy.publish (std::move (fresh));
    auto previousTransposed = unpublishTransposed (takes[v][k]); // made from the copy replaced
    blockEpoch.waitForBlockInProgress();
    giveBackCopy (previous, copy);
}

bool SoundBank::needsSessionCopy (int v, int k) const noexcept
{
    if (! isSlot (v, k))
        return false;

    const auto& take = takes[v][k];
    const double session = sessionRate.load (std::memory_order_relaxed);
    const double rate = take.sound.getRate();
    // Read without the writers' lock. A take at 44100 in a 48000 session with no copy, or with one
    // made for 44100, needs one; a take still at rate 0 never does.
    return take.sound.get().getNumSamples() > 0 && session > 0.0 && rate > 0.0 && rate != session
           && take.sessionCopy.getRate() != session;
}

juce::AudioBuffer<float> SoundBank::clearTake (int v, int k)
{
    juce::AudioBuffer<float> previous;
    if (! isSlot (v, k))
        return previous;

    auto& take = takes[v][k];
    std::shared_ptr<PublishedSound::Sound> removedCopy; // freed on leaving, after the block in progress
    const std::scoped_lock writer (writerLock);
    auto removed = take.sound.publish (nullptr); // an empty slot is still stopped
    if (take.sessionCopy.isLoaded())
        removedCopy = take.sessionCopy.publish (nullptr);
    auto removedTransposed = unpublishTransposed (take);
    blockEpoch.waitForBlockInProgress();
    // The returned buffer is empty when the slot had no take or a reader of share still holds it.
    previous = takeAudio (removed);
    return previous;
}

void SoundBank::installRestored (RestoredSounds& restored)
{
    // Built before the lock: a restore allocates only here, off the audio thread.
    auto fresh = [] (std::optional<juce::AudioBuffer<float>>& sound, double rate)
    { return sound ? makeSound (std::move (*sound), rate) : nullptr; };

    struct Fresh
    {
        std::shared_ptr<PublishedSound::Sound> sound, copy;
    };
    // Each restored buffer and copy is moved out of restored here; the same fields are filled with
    // what was replaced further down.
    auto freshMain = fresh (restored.mainSample, restored.mainSampleRate);
    Fresh freshTakes[numVariations][numSlots];
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            freshTakes[v][k] = { fresh (restored.takes[v][k].audio, restored.takes[v][k].rate),
                                 makeCopy (restored.takes[v][k].copy) };

    const std::scoped_lock writer (writerLock);

    // Read before publishing so the previous main sample's rate can go back to the caller.
    const double previousMainRate = mainSound.getRate();
    if (freshMain != nullptr)
        freshMain->rate = withSessionRate (freshMain->rate);
    auto previousMain = mainSound.publish (std::move (freshMain));

    struct Previous
    {
        std::shared_ptr<PublishedSound::Sound> sound, copy, transposed;
        double rate = 0.0;
    };
    Previous previousTakes[numVariations][numSlots];
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            // A slot the project does not describe is emptied; an empty one stays as it is.
            auto& take = takes[v][k];
            auto& next = freshTakes[v][k];
            auto& previous = previousTakes[v][k];
            if (next.sound != nullptr || take.sound.isLoaded())
            {
                previous.rate = take.sound.getRate();
                if (next.sound != nullptr)
                    next.sound->rate = withSessionRate (next.sound->rate);
                if (next.copy != nullptr || take.sessionCopy.isLoaded())
                    previous.copy = take.sessionCopy.publish (std::move (next.copy));
                previous.sound = take.sound.publish (std::move (next.sound));
                // A replaced take or copy makes the slot's transposition stale, so it goes too.
                previous.transposed = unpublishTransposed (take);
            }
        }
    }
    blockEpoch.waitForBlockInProgress();

    // What was replaced goes back to the caller.
    auto giveBack = [] (std::shared_ptr<PublishedSound::Sound>& previous, std::optional<juce::AudioBuffer<float>>& into)
    {
        // takeAudio yields an empty buffer while a reader holds the sound, so into then holds an
        // empty buffer rather than none.
        if (previous != nullptr)
            into = takeAudio (previous);
        else
            into.reset();
    };
    giveBack (previousMain, restored.mainSample);
    restored.mainSampleRate = previousMainRate;
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            auto& into = restored.takes[v][k];
            giveBack (previousTakes[v][k].sound, into.audio);
            // An untouched slot gives back no audio, rate 0 and an empty copy.
            into.rate = previousTakes[v][k].rate;
            giveBackCopy (previousTakes[v][k].copy, into.copy);
        }
    }
}

SoundBank::SharedSounds SoundBank::share() const
{
    SharedSounds shared;
    const std::scoped_lock writer (writerLock);
    // All shares are taken under one lock, so they describe one moment: no writer can replace a
    // sound between two slots.
    shared.main = { mainSound.share(), mainSound.getRate(), mainSound.identity() };
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            shared.slots[v][k] = { takes[v][k].sound.share(), takes[v][k].sound.getRate(),
                                   takes[v][k].sound.identity() };
    return shared;
}

void SoundBank::setSessionRate (double sampleRate)
{
    // No block runs, so nothing published here can be in use.
    const std::scoped_lock writer (writerLock);
    // A negative rate is stored as 0, "not known".
    const double rate = sampleRate > 0.0 ? sampleRate : 0.0;
    sessionRate.store (rate, std::memory_order_relaxed);
    // Only sounds still at 0 learn the rate; one that learned 44100 earlier keeps it when the
    // session moves to 48000, and needsSessionCopy then reports it.
    if (mainSound.getRate() <= 0.0)
        mainSound.setRateWhileStopped (rate);
    for (auto& variation : takes)
    {
        for (auto& take : variation)
        {
            if (take.sound.getRate() <= 0.0)
                take.sound.setRateWhileStopped (rate);
            // The unpublished copy is let go right here, with no wait for a block.
            if (take.sessionCopy.isLoaded() && take.sessionCopy.getRate() != rate)
                take.sessionCopy.publish (nullptr); // made for a rate the session has left
            if (take.transposed.isLoaded() && take.transposed.getRate() != rate)
                take.transposed.publish (nullptr);
        }
    }
}

bool SoundBank::variationHasTakes (int v) const noexcept
{
    if (! juce::isPositiveAndBelow (v, numVariations))
        return false;
    const std::scoped_lock writer (writerLock);
    // A take of no samples (a slot emptied by handing it nothing) is no reason to build effects.
    return std::any_of (std::begin (takes[v]), std::end (takes[v]),
                        [] (const Take& t) { return t.sound.get().getNumSamples() > 0; });
}

} // namespace marvoli
