// Where the velmora command finds the system's libraries when it is not told.
//
// Each deliverable is looked for first at its place in the build tree relative to the directory of
// the running executable (build/host/velmora finds build/components/libcomponents.so), then beside
// the executable, as an installation puts them.
#pragma once

#include "platform/com/Guid.h"

#include <string>
#include <vector>

namespace vlm::host {

// The path of every deliverable, absolute: the first place it is found, else its build-tree place;
// then the language engines the build made, found the same way.
std::vector<std::string> DeliverablePaths();

// Whether a deliverable's DllGetClassObject serves clsid. Loads the deliverables that are not loaded
// yet and keeps them loaded: it is asked only on the way to an error.
bool IsDeliverableClass(REFCLSID clsid);

// A platform stand-in that the system's code loads by a bare name (LoadLibraryA("rasapi32.dll")).
struct NamedLibrary {
    std::string name;
    std::string path;
};

// Every such stand-in, its path found as the deliverables' are.
std::vector<NamedLibrary> NamedLibraryPaths();

// The mail client that `velmora register` enters under HKLM "Software\Clients\Mail": its name (the
// sub-key) and its Simple MAPI library, the MAPI stand-in.
NamedLibrary MailClientLibrary();

} // namespace vlm::host
