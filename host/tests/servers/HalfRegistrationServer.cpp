// A library whose registration writes the first of its entries and then fails, as a registration
// killed half-way stops.
#include "platform/com/HResult.h"
#include "platform/win32/Registry.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_CLASSES_ROOT, "VlmTest.HalfRegistered", &key) == 0) {
        const char text[] = "written before the failure";
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
        RegCloseKey(key);
    }
    return E_FAIL;
}
