// select() to a deadline on time, for wait_ready on Windows (poll_win.cpp).
// select's own timeout ends on the system tick (precise_wait.h), up to
// 15.6 ms late, which is more than half the interval between two questions
// to one server at --rate 32 and above, and a question sent that late
// starts the rate's schedule afresh.
#pragma once

#ifdef _WIN32
// The sets are as large as poll_win.cpp makes them: both files must see the
// same fd_set.
#ifndef FD_SETSIZE
#define FD_SETSIZE 4096
#endif
#include <winsock2.h>
static_assert(FD_SETSIZE == 4096, "fd_set differs from poll_win.cpp's");

#include "quorcore/dnsq/poll.h"

namespace quorcore::dnsq::detail {

// select(0, readable, writable, failed, ...) until `deadline`: the wait's
// whole ticks in select itself, which ends at once when a socket is ready;
// the last tick's worth in steps of a millisecond on a high-resolution
// timer, each followed by a select that does not wait. The sets mean what
// select makes of them; the result is select's (SOCKET_ERROR, or how many
// are ready, 0 at the deadline).
int select_until(fd_set* readable, fd_set* writable, fd_set* failed, Clock::time_point deadline);

}  // namespace quorcore::dnsq::detail
#endif
