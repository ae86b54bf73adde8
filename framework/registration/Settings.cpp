#include "framework/registration/Settings.h"

#include "framework/registration/RegistryAccess.h"

#include "platform/win32/Registry.h"

#include <atomic>
#include <memory>
#include <vector>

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
    // Parses on every thread read these several times a message: while the registry generation stays,
    // a call takes no lock, only compares the generation the values were read at and copies them.
    struct Remembered {
        std::mutex lock;
        // The registry generation the values were last read at; 0 before the first read. Stored after
        // values, so a reader that sees a generation sees values at least that new.
        std::atomic<uint64_t> generation{0};
        std::atomic<const MessageParseSettings*> values{nullptr};
        // Every set of values ever published, as a reader may still be copying one it loaded before a
        // newer one came: one per change of the values themselves, not per registry generation.
        std::vector<std::unique_ptr<const MessageParseSettings>> published;
    };
    static Remembered* remembered = new Remembered; // never destroyed: parses may still come during exit
    const uint64_t generation = RegistryGeneration();
    if (remembered->generation.load(std::memory_order_acquire) == generation)
        return *remembered->values.load(std::memory_order_acquire);
    std::lock_guard guard(remembered->lock);
    // Taken again under the lock, so that the generation stored never goes back.
    const uint64_t latest = RegistryGeneration();
    if (remembered->generation.load(std::memory_order_relaxed) != latest) {
        MessageParseSettings fresh;
        fresh.hasCodePage = KVBGetRegistryLong(kOptionsKey, "DefaultCodePage", fresh.codePage);
        KVBGetRegistryString(KVB_PRODUCT_KEY, "MessageFile", fresh.messageFile);
        const MessageParseSettings* current = remembered->values.load(std::memory_order_relaxed);
        if (!current || current->hasCodePage != fresh.hasCodePage || current->codePage != fresh.codePage ||
            current->messageFile != fresh.messageFile) {
            remembered->published.push_back(std::make_unique<const MessageParseSettings>(std::move(fresh)));
            remembered->values.store(remembered->published.back().get(), std::memory_order_release);
        }
        remembered->generation.store(latest, std::memory_order_release);
    }
    return *remembered->values.load(std::memory_order_acquire);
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
