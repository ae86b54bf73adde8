#include "platform/win32/Icon.h"

#include "platform/win32/Handles.h"

namespace {
struct IconObject final : vlm::KernelObject {
    explicit IconObject(const vlm::IconResource& r) : resource(r) {}
    vlm::IconResource resource;
};

HANDLE AsHandle(HICON icon) {
    return reinterpret_cast<HANDLE>(icon);
}
} // namespace

namespace vlm {
HICON LoadIconResource(const void* module, int id, int width, int height) {
    return reinterpret_cast<HICON>(
        AddHandle(std::make_shared<IconObject>(IconResource{module, id, width, height})));
}

bool IconResourceOf(HICON icon, IconResource* resource) {
    auto object = HandleObjectAs<IconObject>(AsHandle(icon));
    if (!object)
        return false;
    if (resource)
        *resource = object->resource;
    return true;
}
} // namespace vlm

BOOL DestroyIcon(HICON icon) {
    if (!vlm::HandleObjectAs<IconObject>(AsHandle(icon)))
        return FALSE;
    return CloseHandle(AsHandle(icon));
}
