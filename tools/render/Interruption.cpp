#include "Interruption.h"

#include "RenderError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>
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

void removeTemporaries()
{
    for (int i = maxTemporaries - 1; i >= 0; --i)
        if (slotUsed[i].load())
            if (::unlink (slotPath[i]) != 0)
                ::rmdir (slotPath[i]);
}

extern "C" void onStopSignal (int signal)
{
    int none = 0;
    if (! pendingSignal.compare_exchange_strong (none, signal))
    {
        removeTemporaries();
        ::_exit ((int) ExitCode::interruptedBase + signal);
    }
}

extern "C" void onFault (int signal)
{
    removeTemporaries();
    // The default action again, and the same signal: the process ends as the fault would have
    // ended it (a core file where the system keeps them).
    std::signal (signal, SIG_DFL);
    ::raise (signal);
}

/** The signals a fault raises in the faulting thread; every other one that ends a process by
    default is sent to stop it. */
constexpr int faults[] { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS };

bool isFault (int signal)
{
    for (int f : faults)
        if (f == signal)
            return true;
    return false;
}

std::vector<int> stopSignals()
{
    std::vector<int> signals { SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                               SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR };
#ifdef SIGSTKFLT
    signals.push_back (SIGSTKFLT);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        signals.push_back (s);
    return signals;
}

/** Whether the process still runs: a zombie (ended, not yet waited for by its parent) does not. */
bool processRuns (long pid)
{
    if (pid <= 0 || (::kill ((pid_t) pid, 0) != 0 && errno == ESRCH))
        return false;
    // "pid (name) state ...": the state follows the last ')'.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return ! stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z');
}
} // namespace

void install()
{
    struct sigaction action = {};
    sigemptyset (&action.sa_mask);
    action.sa_handler = onStopSignal;
    for (int signal : stopSignals())
        ::sigaction (signal, &action, nullptr);
    action.sa_handler = onFault;
    for (int signal : faults)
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
    {
        const char* abbreviation = ::sigabbrev_np (signal);
        const auto name =
            abbreviation != nullptr ? "SIG" + std::string (abbreviation) : "signal " + std::to_string (signal);
        throw RenderError (static_cast<ExitCode> ((int) ExitCode::interruptedBase + signal),
                           "interrupted by " + name + "; nothing was written");
    }
}

void outputsCommitted()
{
    std::signal (SIGPIPE, SIG_IGN);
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

juce::String temporaryTag()
{
    return "marvoli-" + juce::String ((int) ::getpid()) + "-";
}

void removeStaleTemporaries (const juce::File& folder)
{
    static const std::regex output ("\\..*\\.marvoli-([0-9]{1,9})-[0-9a-f]+\\.tmp");
    static const std::regex lv2Folder ("marvoli-lv2-([0-9]{1,9})-[0-9a-f]+");
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*marvoli-*",
                                                    juce::File::FollowSymlinks::no))
    {
        const auto name = entry.getFileName().toStdString();
        std::smatch match;
        const bool isOutput = std::regex_match (name, match, output) && ! entry.isDirectory();
        if (! isOutput && ! (std::regex_match (name, match, lv2Folder) && entry.isDirectory()))
            continue;
        if (processRuns (std::stol (match[1].str())))
            continue;
        // A private LV2 folder holds only folders and a link, which is removed, never followed.
        if (isOutput)
            entry.deleteFile();
        else
            entry.deleteRecursively (false);
    }
}
} // namespace marvoli::render::Interruption
