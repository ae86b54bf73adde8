#include "framework/registration/Settings.h"

#include "framework/registration/RegistryAccess.h"

#include "platform/win32/Registry.h"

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

constexpr const char* kOptionsKey = "Software\\Orvane\\Velmora\\Options";

} // namespace

namespace vlm {

MessageParseSettings CurrentMessageParseSettings() {
    struct Remembered {
        std::mutex lock;
        MessageParseSettings settings;
        uint64_t generation = 0; // the registry generation they were read at; 0 before the first read
    };
    static Remembered* remembered = new Remembered; // never destroyed: parses may still come during exit
    std::lock_guard guard(remembered->lock);
    const uint64_t generation = RegistryGeneration();
    if (generation != remembered->generation) {
        MessageParseSettings fresh;
        fresh.hasCodePage = KVBGetRegistryLong(kOptionsKey, "DefaultCodePage", fresh.codePage);
        KVBGetRegistryString(KVB_PRODUCT_KEY, "MessageFile", fresh.messageFile);
        remembered->settings = std::move(fresh);
        remembered->generation = generation;
    }
    return remembered->settings;
}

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
