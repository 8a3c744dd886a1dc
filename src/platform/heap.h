// How the program's heap is run.
#pragma once

namespace ver4 {

// Called once at the start of a POSIX program, before any thread is
// started. The scan lists folders on several threads; the C library on
// Linux would give each of them a heap of its own, which keeps the most it
// ever held and so grows with the drive. One heap for all lets memory freed
// by one thread serve the next. (Windows' process heap is shared already.)
void ShareOneHeap();

}  // namespace ver4
