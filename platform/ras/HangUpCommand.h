// Runs a phone-book entry's hang-up command. The command comes from the user's own phone book, never
// from mail, so it is run as the user wrote it, by /bin/sh, with its output discarded and its errors on
// the process's standard error.
#pragma once

#include <chrono>
#include <string>

namespace vlm::ras {

// A hang-up command that has not ended by then is killed: the caller (a host thread serving a rule or a
// page) waits for it, and pppd's poff and its kind return at once.
inline constexpr std::chrono::seconds kHangUpWait{30};

// True when the command ran and exited with status 0 within kHangUpWait.
bool RunHangUpCommand(const std::string& command);

} // namespace vlm::ras
