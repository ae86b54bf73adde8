// Runs a benchmark's child process and measures it: wall time from start to exit, the CPU time of all
// its threads and its peak resident size.
#pragma once

#include <string>
#include <vector>

namespace vlm::bench {

struct Outcome {
    bool ok = false; // exited with status 0
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long peakKilobytes = 0;
};

// Where the child's standard input and output go: input is inherited when empty; output is written
// over, or appended to with append.
struct ChildFiles {
    std::string input;
    std::string output = "/dev/null";
    bool append = false;
};

// Runs program (looked up in PATH when it has no slash) with args and this process's environment,
// and waits for it.
Outcome Spawn(const std::string& program, const std::vector<std::string>& args, const ChildFiles& files = {});

} // namespace vlm::bench
