/*
 * Saves run on one worker thread that starts in the constructor. save() puts a job in the single
 * waiting slot, replacing any job not yet started, and wakes the worker. run() takes the job and
 * skips it when its fingerprint or digest matches what the file is known to hold. Otherwise it
 * writes the job with StateFile::write, then records the outcome and wakes anyone waiting. Every
 * shared field is read and changed under lock.
 */
#include "StateSaver.h"

#include "StateFile.h"

#include <cstring>
#include <memory>

namespace marvoli::standalone
{
namespace
{
/** A fast 64-bit digest of a state (several gigabytes a second): four independent lanes of
    multiply and rotate, so an unchanged project need not be written again. Not cryptographic. */
juce::uint64 digest (const juce::MemoryBlock& block) noexcept
{
    constexpr juce::uint64 prime = 0x9E3779B97F4A7C15ull;
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const size_t size = block.getSize();
    juce::uint64 lanes[4] = { 1, 2, 3, 4 };
    size_t i = 0;
    // Each 32-byte step feeds one 8-byte word to each lane, and memcpy avoids unaligned loads.
    // With 70 bytes, two steps cover bytes 0–63 and the tail loop takes bytes 64–69 one by one.
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; ++k)
        {
            juce::uint64 word;
            std::memcpy (&word, bytes + i + 8 * (size_t) k, 8);
            lanes[k] = ((lanes[k] ^ word) * prime);
            lanes[k] ^= lanes[k] >> 29;
        }
    // The size seeds the final mix, so blocks differing only in length rarely share a digest.
    juce::uint64 h = size * prime;
    for (; i < size; ++i)
        h = (h ^ bytes[i]) * prime;
    for (auto lane : lanes)
        h = (h ^ lane) * prime + (h >> 31);
    return h;
}
} // namespace

// worker is declared last, so the thread starts only after every other field is built.
StateSaver::StateSaver (juce::File file)
    : target (std::move (file)),
      worker ([this] { run(); })
{
}

StateSaver::~StateSaver()
{
    {
        // quitting is set under the lock so run's wait cannot miss it. A job still waiting is
        // written before run returns, and join waits for that.
        std::lock_guard guard (lock);
        quitting = true;
    }
    changed.notify_all();
    worker.join();
}

void StateSaver::save (juce::MemoryBlock state)
{
    // std::function needs a copyable callable; the state is moved in once and out once.
    auto shared = std::make_shared<juce::MemoryBlock> (std::move (state));
    save (Snapshot ([shared] { return std::move (*shared); }));
}

void StateSaver::save (Snapshot takeState, Fingerprinter fingerprint)
{
    {
        std::lock_guard guard (lock);
        waiting = Job { std::move (takeState), std::move (fingerprint) };
    }
    changed.notify_all();
}

void StateSaver::noteWritten (const juce::MemoryBlock& state)
{
    const auto hash = digest (state);
    std::lock_guard guard (lock);
    fileHash = hash;
}

void StateSaver::noteWritten (StateFingerprint fingerprint)
{
    std::lock_guard guard (lock);
    fileFingerprint = std::move (fingerprint);
}

bool StateSaver::waitUntilDone()
{
    std::unique_lock guard (lock);
    changed.wait (guard, [this] { return ! busy && ! waiting.has_value(); });
    return lastWritten;
}

bool StateSaver::isIdle()
{
    std::lock_guard guard (lock);
    return ! busy && ! waiting.has_value();
}

juce::String StateSaver::lastFailure()
{
    std::lock_guard guard (lock);
    return lastWritten ? juce::String() : failure;
}

void StateSaver::run()
{
    std::unique_lock guard (lock);
    for (;;)
    {
        changed.wait (guard, [this] { return quitting || waiting.has_value(); });
        if (! waiting.has_value())
            return; // quitting with nothing left to write

        // busy is set in the same locked step that empties waiting, so waitUntilDone and isIdle
        // never see both clear mid-job.
        auto job = std::move (*waiting);
        waiting.reset();
        busy = true;
        // The lock is released so the fingerprint, the state function and the disk write run
        // without it, and new jobs can queue meanwhile.
        guard.unlock();

        // Taken before the state: a change made in between makes the next save write again.
        std::optional<StateFingerprint> fingerprint;
        if (job.fingerprint)
            fingerprint = job.fingerprint();

        guard.lock();
        // A matching fingerprint skips taking the state. written stays true and hash stays empty,
        // so the known values are kept.
        const bool sameAsFile = fingerprint.has_value() && fileFingerprint == fingerprint;
        guard.unlock();

        bool written = true;
        juce::String reason;
        std::optional<juce::uint64> hash;
        if (! sameAsFile)
        {
            const auto state = job.takeState();
            hash = digest (state);
            guard.lock();
            // An unchanged digest writes nothing yet counts as written.
            const bool unchanged = fileHash == hash;
            guard.unlock();

            // An empty state is refused rather than written over the file.
            if (! unchanged && state.getSize() == 0)
            {
                written = false;
                reason = "the plug-in gave no state";
            }
            else if (! unchanged)
            {
                written = StateFile::write (target, state.getData(), state.getSize(), &reason);
            }
        }

        guard.lock();
        busy = false;
        lastWritten = written;
        failure = reason;
        // After a write, or an unchanged digest, this job's digest and fingerprint become what the
        // file holds. A failure keeps the old ones.
        if (written && hash.has_value())
        {
            fileHash = hash;
            fileFingerprint = std::move (fingerprint);
        }
        changed.notify_all();
    }
}
} // namespace marvoli::standalone
