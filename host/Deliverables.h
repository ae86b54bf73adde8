// Where the velmora command finds the system's libraries when it is not told.
//
// Each deliverable is looked for first at its place in the build tree relative to the directory of
// the running executable (build/host/velmora finds build/components/libcomponents.so), then beside
// the executable, as an installation puts them.
#pragma once

#include <string>
#include <vector>

namespace vlm::host {

// The path of every deliverable, absolute: the first place it is found, else its build-tree place.
std::vector<std::string> DeliverablePaths();

} // namespace vlm::host
