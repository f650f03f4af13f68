/*
 * Runs a low-priority thread that, every pollMilliseconds, asks the engine which variations rest
 * at a pitch, gathers the slots whose played take still lacks a transposition for it, transposes
 * them and hands the results to the engine. An offline render calls makeWantedNow, which runs the
 * same pass at once and spreads it over a thread pool. Takes with equal audio, rate and semitones
 * are transposed once and copied to the rest. A slot that failed is not tried again until its take
 * or its semitones change.
 */
#include "TranspositionMaker.h"

#include "dsp/TakeTransposer.h"

#include <cmath>
#include <cstring>

namespace marvoli
{

TranspositionMaker::TranspositionMaker (PlaybackEngine& engineToUse)
    : juce::Thread ("Marvoli transpositions"),
      engine (engineToUse)
{
    startThread (juce::Thread::Priority::low);
}

TranspositionMaker::~TranspositionMaker()
{
    // Set before the thread stops, so that a transposition under way, which watches `closing`,
    // gives up and its empty result is not recorded as a failure.
    closing.store (true);
    signalThreadShouldExit();
    notify();
    stopThread (-1);
    pool.reset(); // waits for jobs in progress, which see `closing` and stop
}

void TranspositionMaker::run()
{
    while (! threadShouldExit())
    {
        makeWanted (false);
        wait (pollMilliseconds);
    }
}

void TranspositionMaker::makeWantedNow()
{
    makeWanted (true);
}

void TranspositionMaker::makeWanted (bool inParallel)
{
    // The background thread and an offline block's makeWantedNow can both start a pass; they run
    // one after the other, never together.
    const std::scoped_lock onePass (pass);
    auto jobs = collectJobs();
    if (jobs.empty() || closing.load())
        return;

    std::vector<Job*> distinct;
    for (auto& job : jobs)
        if (job.sameAs < 0)
            distinct.push_back (&job);

    // With one distinct job the pool would add nothing, so this thread does it alone.
    if (inParallel && distinct.size() > 1)
    {
        // An offline render waits for the pass: every processor works on it, this thread too.
        if (pool == nullptr)
            pool = std::make_unique<juce::ThreadPool> (juce::jmax (1, juce::SystemStats::getNumCpus() - 1));
        // Each worker takes the next unclaimed index until they run past the end, so no job is
        // done twice.
        std::atomic<size_t> next { 0 };
        std::atomic<int> running { 0 };
        juce::WaitableEvent allDone;
        auto work = [this, &distinct, &next]
        {
            for (auto i = next.fetch_add (1); i < distinct.size(); i = next.fetch_add (1))
                transpose (*distinct[i]);
        };
        // This thread works too, so at most distinct - 1 helpers: with 3 distinct jobs and 7 pool
        // threads, 2 helpers.
        const int helpers = juce::jmin (pool->getNumThreads(), (int) distinct.size() - 1);
        running = helpers;
        for (int h = 0; h < helpers; ++h)
            pool->addJob (
                [&work, &running, &allDone]
                {
                    work();
                    // The last helper to finish signals; the jobs refer to locals here, so the
                    // pass waits before leaving.
                    if (running.fetch_sub (1) == 1)
                        allDone.signal();
                });
        work();
        if (helpers > 0)
            allDone.wait();
    }
    else
    {
        for (auto* job : distinct)
            transpose (*job);
    }

    // Every job is installed, including those that only share another's work.
    install (jobs);
}

std::vector<TranspositionMaker::Job> TranspositionMaker::collectJobs()
{
    std::vector<Job> jobs;
    for (int v = 0; v < numVariations; ++v)
    {
        const auto wish = engine.getWantedTransposition (v);
        // Only a variation that wants no transposition drops its transposed takes; other kinds
        // that are not pitched keep them but get no new work.
        if (wish.kind == PlaybackEngine::TranspositionWish::Kind::none)
            engine.dropTransposedTakes (v);
        if (wish.kind != PlaybackEngine::TranspositionWish::Kind::pitched)
            continue;

        for (int k = 0; k < numSlots; ++k)
        {
            // Looked at without sharing anything, since most passes find nothing to do.
            if (! engine.slotNeedsTransposition (v, k, wish.semitones))
                continue;
            auto played = engine.sharePlayedTake (v, k);
            if (played.audio == nullptr || played.audio->getNumSamples() == 0)
                continue;
            const auto& failure = failures[v][k];
            if (failure.failed && failure.changes == played.changes && failure.semitones == wish.semitones)
                continue;

            Job job { v, k, wish.semitones, std::move (played), -1, {} };
            // Only jobs that do their own work are compared against, so sameAs always names a job
            // whose result gets made.
            for (size_t other = 0; other < jobs.size() && job.sameAs < 0; ++other)
                if (jobs[other].sameAs < 0 && jobs[other].semitones == job.semitones
                    && jobs[other].played.rate == job.played.rate
                    && sameAudio (*jobs[other].played.audio, *job.played.audio))
                    job.sameAs = (int) other;
            jobs.push_back (std::move (job));
        }
    }
    return jobs;
}

void TranspositionMaker::transpose (Job& job)
{
    job.result = dsp::TakeTransposer::transpose (*job.played.audio, job.played.rate, job.semitones, &closing);
}

void TranspositionMaker::install (std::vector<Job>& jobs)
{
    // Slots that share another's work copy it first; then each slot that did the work takes it over.
    for (const bool sharing : { true, false })
    {
        for (auto& job : jobs)
        {
            if ((job.sameAs >= 0) != sharing)
                continue;

            const auto& made = sharing ? jobs[(size_t) job.sameAs].result : job.result;
            if (made.getNumSamples() == 0)
            {
                // An empty result at shutdown is not held against the take.
                if (! closing.load())
                    failures[job.v][job.k] = { job.played.changes, job.semitones, true };
                continue;
            }

            PlaybackEngine::TransposedTake copy { {}, job.semitones, job.played.rate };
            if (sharing)
                copy.audio.makeCopyOf (made);
            else
                copy.audio = std::move (job.result);
            // Refused when the take changed while it was transposed: the next pass makes it again.
            engine.installTransposedTake (job.v, job.k, copy, job.played.changes);
            // `copy` now holds what was replaced (or the refused copy), freed here.
        }
    }
}

bool TranspositionMaker::sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (&a == &b)
        return true;
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // Samples are compared bit for bit, channel by channel.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples())
            != 0)
            return false;
    return true;
}

} // namespace marvoli
