#pragma once
// The process's open-file limit. A server that may hold hundreds of
// connections plus its own files raises the soft limit to the hard one at
// start, as long-running servers do.

#include <cstdint>

// Raises the soft RLIMIT_NOFILE to the hard limit (to the kernel's per-process
// maximum when the hard limit is unlimited). Gives the soft limit in effect
// afterwards; a failure leaves the limit as it was.
std::uint64_t RaiseOpenFileLimit();

// How many connections a listener may serve at once under the soft limit:
// each served connection holds `perConnection` descriptors (a socket, and
// one more while its socket lingers after the close, beside any files its
// request opens); `reserve` descriptors are kept free for the files a
// request needs (encoder, log, store, settings) and for others' use. Counts
// the descriptors open now. Gives `wanted` when it fits, else less (at
// least 1).
int FitConnectionsToFileLimit(int wanted, int reserve, int perConnection = 2);
