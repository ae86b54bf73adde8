// Icons of a binary's resources, as components hand them to the host's user interface.
//
// An icon handle names one icon resource of one binary at one size; there are no images here, the
// user interface draws the resource from its binary's images. Handles are never null and never
// reused, so a destroyed handle stays invalid.
#pragma once

#include "platform/win32/WindowTypes.h"

struct HICON__;
using HICON = HICON__*;

namespace vlm {
struct IconResource {
    const void* module; // names the binary, e.g. &vlm::ThisModule() of its code
    int id;
    int width;
    int height;
};

// A new handle to the icon resource id of module at width by height pixels.
HICON LoadIconResource(const void* module, int id, int width, int height);
// What icon names; false, with ERROR_INVALID_HANDLE, for a handle that is not an open icon.
bool IconResourceOf(HICON icon, IconResource* resource);
} // namespace vlm

// FALSE with ERROR_INVALID_HANDLE for a handle that is not an open icon.
BOOL DestroyIcon(HICON icon);
