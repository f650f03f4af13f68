#pragma once

#include "state/StateFingerprint.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace marvoli::standalone
{
/** Writes the plug-in's state to its file on a thread of its own, so that the message thread
    only hands a state over (or only asks for one) and goes on.

    A job is either a state already taken or a function that takes it; the function runs on the
    saver's thread, which is where the plug-in's state is read once its save may run off the
    message thread. A newer job replaces one that has not started: only the newest state matters.

    A job may come with a fingerprint of the state (taken before the state, on the saver's thread):
    when it matches the one of what the file holds, the state is not even taken, which for a
    project of long sounds is most of a save. */
class StateSaver
{
public:
    using Snapshot = std::function<juce::MemoryBlock()>;
    using Fingerprinter = std::function<StateFingerprint()>;

    explicit StateSaver (juce::File target);
    ~StateSaver(); // finishes the job in hand and any waiting one

    void save (juce::MemoryBlock state);
    void save (Snapshot takeState, Fingerprinter fingerprint = {});

    /** Tells the saver what the file holds now (as read at start): a save of the same bytes is
        then not written again. */
    void noteWritten (const juce::MemoryBlock& state);

    /** Tells the saver the fingerprint of the state the file holds (a project just opened from it):
        a save whose fingerprint matches is not taken, nor written. */
    void noteWritten (StateFingerprint fingerprint);

    /** Blocks until every job handed over has ended. True when the last one was written. */
    bool waitUntilDone();

    /** True when every job handed over has ended (never blocks but for a moment). */
    bool isIdle();

    /** Why the last job was not written; empty when it was (never blocks but for a moment). */
    juce::String lastFailure();

    const juce::File& file() const noexcept { return target; }

private:
    void run();

    const juce::File target;
    std::mutex lock;
    std::condition_variable changed;
    struct Job
    {
        Snapshot takeState;
        Fingerprinter fingerprint;
    };

    std::optional<Job> waiting;
    std::optional<juce::uint64> fileHash; // of what the file holds, when known
    std::optional<StateFingerprint> fileFingerprint; // of the state the file holds, when known
    bool busy = false, lastWritten = true, quitting = false;
    juce::String failure; // why the last job was not written
    std::thread worker;
};
} // namespace marvoli::standalone
