#include "StateSaver.h"

#include "StateFile.h"

#include <memory>

namespace marvoli::standalone
{
StateSaver::StateSaver (juce::File file)
    : target (std::move (file)),
      worker ([this] { run(); })
{
}

StateSaver::~StateSaver()
{
    {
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

void StateSaver::save (Snapshot takeState)
{
    {
        std::lock_guard guard (lock);
        waiting = std::move (takeState);
    }
    changed.notify_all();
}

bool StateSaver::waitUntilDone()
{
    std::unique_lock guard (lock);
    changed.wait (guard, [this] { return ! busy && ! waiting.has_value(); });
    return lastWritten;
}

void StateSaver::run()
{
    std::unique_lock guard (lock);
    for (;;)
    {
        changed.wait (guard, [this] { return quitting || waiting.has_value(); });
        if (! waiting.has_value())
            return; // quitting with nothing left to write

        auto job = std::move (*waiting);
        waiting.reset();
        busy = true;
        guard.unlock();

        const auto state = job();
        const bool written = state.getSize() > 0 && StateFile::write (target, state.getData(), state.getSize());

        guard.lock();
        busy = false;
        lastWritten = written;
        changed.notify_all();
    }
}
} // namespace marvoli::standalone
