#pragma once

#include <juce_core/juce_core.h>

namespace marvoli::render
{
/** The one place that decides what a run leaves behind when it is stopped.

    Every signal whose default action ends the process is caught. A signal sent to stop the tool
    (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGXCPU, the real-time ones, …)
    is noted the first time and the render stops at its next check, unwinding so that every
    temporary file and folder goes away; a second one removes the registered temporaries at once
    and exits. Either way the exit code is 128 plus the signal's number. A fault (SIGSEGV,
    SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) removes the registered temporaries and then
    ends the process with that signal as it would have. SIGXFSZ is ignored, so that a file-size
    limit shows as a failed write.

    Only SIGKILL (and a machine that stops) cannot be caught: every temporary carries the
    process's ID in its name (temporaryTag()), and a later run removes those whose process is
    gone (removeStaleTemporaries). */
namespace Interruption
{
void install();

/** Throws RenderError (interruptedBase + signal) once a signal has arrived. */
void throwIfRequested();

bool requested();

/** Once the outputs are in place nothing is left to remove: a signal that the summary's writing
    raises (SIGPIPE from a closed pipe on standard output) no longer stops the tool, and the
    write fails quietly instead. */
void outputsCommitted();

/** A path that a second signal removes (a file or an empty folder); -1 when the table is full.
    Registered paths are removed last-registered first. */
int registerTemporary (const char* path);
void unregisterTemporary (int handle);

/** "marvoli-<pid>-": how every temporary's name starts (after any prefix of its own). */
juce::String temporaryTag();

/** Removes, from folder, the temporaries of runs whose process no longer exists: hidden outputs
    (".<name>.marvoli-<pid>-<hex>.tmp") and private LV2 folders ("marvoli-lv2-<pid>-<hex>").
    Those of live processes, and names of any other form, are left alone. */
void removeStaleTemporaries (const juce::File& folder);
} // namespace Interruption
} // namespace marvoli::render
