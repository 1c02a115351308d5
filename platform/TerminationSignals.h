#pragma once

// The signals that the system sends the whole program.

// A write past the file-size limit (ulimit -f) fails with EFBIG, as one on a full disk fails,
// instead of killing the program with SIGXFSZ. Programs that this one starts inherit it.
void IgnoreFileSizeLimitSignal();
