#pragma once

// The program's kill-on-close job object. Plain Win32 without Qt, so that it builds with
// MSVC as well as with mingw-w64 (and its behaviour can be checked under Wine).
#ifdef _WIN32

namespace JobObject {

// The job handle, created and configured on the first call. nullptr when that failed; the
// failure holds for the rest of the program's life. The handle is never closed: the system
// closes it when the program ends, which ends every process still in the job.
void *programJob();

// Puts the process with this id into the job. Every failure is silent.
void attach(unsigned long processId);

} // namespace JobObject

#endif
