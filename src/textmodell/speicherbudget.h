// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How much memory the program may count on: what the system can still give,
// and the share of it a text and a conversion's result may take.
//
// Linux grants far more address space than it has, and touching too much
// of it ends the program instead of an allocation; Windows would hand out
// its page file as well. So what the system can still give is asked before
// big blocks are taken: on Linux MemAvailable, and where a cgroup (v2 or v1)
// limits the program, the room left below the limit, whichever is less; on
// Windows the physical memory available.

#include <cstdint>
#include <string>

namespace textmodell {

// What the system can still give without swapping or killing somebody, in
// bytes; the maximum when it does not say (Linux without /proc), and a
// small amount, 256 MiB, when what it says cannot be read: a budget not
// known is a small one, never none.
std::uint64_t verfuegbarerSpeicher() noexcept;

// The same, read from the files under `wurzel` laid out as Linux has them
// under / (proc/meminfo, proc/self/cgroup, sys/fs/cgroup/...): for tests,
// with a tree made to measure.
std::uint64_t verfuegbarerSpeicherUnter(const std::string& wurzel);

// What a text and a conversion's result may take in memory together: half
// of what the system can still give, so that the rest of the system keeps
// room, as read at most 100 ms ago (a reading takes eleven files); or what
// speicherbudgetSetzen() set.
std::uint64_t speicherbudget() noexcept;

// Sets the budget, for tests that want a small one; 0 returns to the
// system's. May be called from any thread.
void speicherbudgetSetzen(std::uint64_t bytes) noexcept;

} // namespace textmodell
