// A subcommand of the velmora command: its name, its usage line, one line on what it does (for
// `velmora help`) and what runs it.
//
// A subcommand writes its results to out and one line per error to err, and answers an exit status:
// ExitSuccess, ExitFailure when the work failed, ExitUsage for arguments it does not take (after
// printing its usage line to err).
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace vlm::host {

enum ExitStatus : int { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

struct Command {
    std::string_view name;
    std::string_view usage;   // "velmora register [--unregister] [LIBRARY...]"
    std::string_view summary; // "registers the system's libraries, or the ones named"
    int (*run)(std::span<const std::string> args, std::ostream& out, std::ostream& err);
};

} // namespace vlm::host
