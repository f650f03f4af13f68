#include "Interruption.h"

#include "RenderError.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace marvoli::render::Interruption
{
namespace
{
constexpr int maxTemporaries = 8;
constexpr int maxPathBytes = 4096;

// Only lock-free atomics and fixed buffers: the handler may run at any point.
std::atomic<int> pendingSignal { 0 };
std::atomic<bool> slotUsed[maxTemporaries];
char slotPath[maxTemporaries][maxPathBytes];

void removeTemporariesAndExit (int signal)
{
    for (int i = maxTemporaries - 1; i >= 0; --i)
        if (slotUsed[i].load())
            if (::unlink (slotPath[i]) != 0)
                ::rmdir (slotPath[i]);
    ::_exit ((int) ExitCode::interruptedBase + signal);
}

extern "C" void onSignal (int signal)
{
    int none = 0;
    if (! pendingSignal.compare_exchange_strong (none, signal))
        removeTemporariesAndExit (signal);
}

const char* signalName (int signal)
{
    switch (signal)
    {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}
} // namespace

void install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction (signal, &action, nullptr);
    std::signal (SIGXFSZ, SIG_IGN);
}

bool requested()
{
    return pendingSignal.load() != 0;
}

void throwIfRequested()
{
    if (const int signal = pendingSignal.load(); signal != 0)
        throw RenderError (static_cast<ExitCode> ((int) ExitCode::interruptedBase + signal),
                           std::string ("interrupted by ") + signalName (signal) + "; nothing was written");
}

int registerTemporary (const char* path)
{
    if (std::strlen (path) >= (size_t) maxPathBytes)
        return -1;
    for (int i = 0; i < maxTemporaries; ++i)
    {
        if (! slotUsed[i].load())
        {
            std::strcpy (slotPath[i], path);
            slotUsed[i].store (true);
            return i;
        }
    }
    return -1;
}

void unregisterTemporary (int handle)
{
    if (handle >= 0 && handle < maxTemporaries)
        slotUsed[handle].store (false);
}
} // namespace marvoli::render::Interruption
