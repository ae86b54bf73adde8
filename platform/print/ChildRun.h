// One run of a helper program of the print service (the renderer, the spooler's client): started in
// a process group of its own with its standard output and error in a file, stopped with its whole group
// once its time limit has passed, and always reaped. Whatever of the group is left when the program
// ends (a renderer's helper processes) is killed too, so nothing outlives the run.
#pragma once

#include "platform/com/Types.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vlm::print {

struct ChildOutcome {
    // False when the program could not be started: error holds ERROR_FILE_NOT_FOUND and the like.
    bool started = false;
    DWORD error = 0;
    bool timedOut = false;
    // Set when it ended by itself.
    std::optional<int> exitCode;
};

// arguments[0] is the program's path (it gets its file name as argv[0]); not empty. Standard input
// reads nothing.
ChildOutcome RunChild(const std::vector<std::string>& arguments, const std::string& outputFile,
                      std::chrono::milliseconds timeLimit);

// The last lines of a file that are not empty, at most count of them, joined by "; ", reading at most
// its last few kilobytes.
std::string LastLines(const std::string& path, int count, bool (*keep)(const std::string& line) = nullptr);

} // namespace vlm::print
