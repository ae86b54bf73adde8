#include "framework/registration/Settings.h"

#include "framework/registration/RegistryAccess.h"

#include <atomic>

namespace {

CKVBSettings& Stored() {
    static CKVBSettings settings;
    return settings;
}

std::atomic<bool>& Loaded() {
    static std::atomic<bool> loaded{false};
    return loaded;
}

// Runs under the settings lock.
void Load() {
    CKVBSettings& settings = Stored();
    settings = CKVBSettings{};
    KVBGetRegistryString(KVB_PRODUCT_KEY, "DatabaseAccessFile", settings.databaseAccessFile);
    KVBGetRegistryString(KVB_PRODUCT_KEY, "DebugFile", settings.debugFile);
    KVBGetRegistryString(KVB_PRODUCT_KEY, "MAPIFile", settings.mapiFile);
    LONG notResolve = 0;
    if (KVBGetRegistryLong(KVB_PRODUCT_KEY, "MAPINotResolveSMTP", notResolve) && notResolve != 0)
        settings.flags |= KVB_SETTING_MAPI_NOT_RESOLVE_SMTP;
    Loaded().store(true, std::memory_order_release);
}

} // namespace

namespace vlm {

std::recursive_mutex& SettingsLock() {
    static std::recursive_mutex lock;
    return lock;
}

void LoadSettings() {
    if (Loaded().load(std::memory_order_acquire))
        return;
    std::lock_guard guard(SettingsLock());
    if (!Loaded().load(std::memory_order_relaxed))
        Load();
}

const CKVBSettings& Settings() {
    LoadSettings();
    return Stored();
}

void ReloadSettings() {
    std::lock_guard guard(SettingsLock());
    Load();
}

} // namespace vlm
