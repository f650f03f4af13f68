#pragma once

namespace marvoli::render
{
/** SIGINT, SIGTERM and SIGHUP stop a render cleanly: the first one is noted and the render stops
    at its next check, unwinding so that every temporary file and folder goes away; a second one
    removes the registered temporaries at once and exits. Either way the exit code is 128 plus
    the signal's number. SIGXFSZ is ignored, so that a file-size limit shows as a failed write. */
namespace Interruption
{
void install();

/** Throws RenderError (interruptedBase + signal) once a signal has arrived. */
void throwIfRequested();

bool requested();

/** A path that a second signal removes (a file or an empty folder); -1 when the table is full.
    Registered paths are removed last-registered first. */
int registerTemporary (const char* path);
void unregisterTemporary (int handle);
} // namespace Interruption
} // namespace marvoli::render
