/*
 * Gives a database component an OLE DB session, taken from a cache store or newly opened, and
 * cleans up after a failed run. Open derives the keys from the effective connection string, tries
 * the store, and otherwise builds the data source and then the session. EndFailedRun works on the
 * session and store that Open kept, so it has to come before Release. The free functions choose
 * the store and expand or check the connection string.
 */
#include "database/DatabaseConnection.h"

#include "database/OLEDBException.h"
#include "database/PreparedCommand.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/persistence/NameCrc32.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/text/BstrText.h"
#include "framework/variables/Placeholders.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/VariantHolder.h"
#include "platform/oledb/TransactionState.h"
#include "platform/win32/CodePage.h"

#include <array>
#include <cctype>

namespace {
// A byte at a time: every run of a database component keys its connection by this sum.
constexpr std::array<uint32_t, 256> kConnectionCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        // Each step shifts one bit out, and the mask is all ones when that bit was 1, else 0. Byte
        // 0x80 reaches 1 after seven steps, and the eighth gives 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        table[byte] = crc;
    }
    return table;
}();

uint32_t ConnectionCrc32(const std::string& text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : text)
        crc = (crc >> 8) ^ kConnectionCrcTable[(crc ^ byte) & 0xFFu];
    return ~crc;
}

// The variant starts as a VT_I4 zero, the default that Read needs; a stored value of another type
// counts as 0.
LONG CustomLong(IKVBComponent* descriptor, const KVBCustomSetting& setting) {
    vlm::Variant value(LONG{0});
    setting.Read(descriptor, value.Get());
    return value.Type() == VT_I4 ? value.Get()->lVal : 0;
}

// "Database:" CRC-32 ":" length ":", the keys' common start.
std::string CacheKeyStem(const std::string& effective) {
    return "Database:" + std::to_string(ConnectionCrc32(effective)) + ":" + std::to_string(effective.size()) +
           ":";
}

ComPtr<IUnknown> CachedEntry(IKVBCacheSupport* store, const vlm::Bstr& key) {
    ComPtr<IUnknown> entry;
    store->GetItemReference(key.Get(), entry.ReleaseAndGetAddressOf());
    return entry;
}
} // namespace

// Keeps the pointer and not a copy, so name must outlive the object, as a string literal does.
KVBCustomSetting::KVBCustomSetting(const char* name) : name_(name), id_(KVBNameCRC32(name)) {}

void KVBCustomSetting::Read(IKVBComponent* descriptor, VARIANT* value) const {
    ComPtr<IKVBPropertyArray> properties;
    if (!descriptor || FAILED(descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
        !properties)
        return;
    // The id is tried first, and the slower way by name runs only when that fails.
    if (FAILED(properties->get_ItemByID(id_, value)))
        get_CustomProperty(properties.Get(), name_, value);
}

ComPtr<IKVBCacheSupport> KVBGetCacheStore(IKVBComponent* descriptor, IKVBMessage* message, bool* ofSession) {
    ComPtr<IKVBCacheSupport> store;
    if (ofSession)
        *ofSession = false;
    static const KVBCustomSetting cacheEnable("CacheEnable"), cacheSession("CacheSession");
    if (!message || (CustomLong(descriptor, cacheEnable) & 0xFFFF) == 0)
        return store;
    // With CacheSession set, a missing session means no store at all: there is no fallback to the
    // message's cache, and ofSession stays false.
    if (CustomLong(descriptor, cacheSession) & 0xFFFF) {
        ComPtr<IKVBSession> session;
        if (SUCCEEDED(message->get_Session(session.ReleaseAndGetAddressOf())) && session)
            QueryInterfaceTo(session.Get(), store);
        if (ofSession)
            *ofSession = store != nullptr;
        return store;
    }
    QueryInterfaceTo(message, store);
    return store;
}

std::string KVBFormatCacheKey(const std::string& effective, const char* suffix) {
    return CacheKeyStem(effective) + suffix;
}

std::string KVBExpandRootPath(const std::string& text) {
    static constexpr std::string_view kRoot = "<%VLMROOT%>";
    auto find = [&](const std::string& in) {
        // Stops when fewer than 11 characters remain. After a mismatch it goes on from the next
        // '<', so "<<%VLMROOT%>" is found at 1.
        for (std::size_t i = in.find('<'); i != std::string::npos && i + kRoot.size() <= in.size();
             i = in.find('<', i + 1)) {
            bool same = true;
            for (std::size_t k = 1; k < kRoot.size() && same; ++k)
                same = std::toupper(static_cast<unsigned char>(in[i + k])) == kRoot[k];
            if (same)
                return i;
        }
        return std::string::npos;
    };
    std::string result = text;
    if (find(result) == std::string::npos)
        return result;
    std::string root;
    KVBGetRegistryString(KVB_PRODUCT_KEY, "Path", root);
    // A root that itself holds the placeholder is put in once, not again and again.
    std::size_t from = 0;
    // The position found is relative to from. With the root "C:\VLM", "DBQ=<%VLMROOT%>\a.mdb"
    // matches at 4, and the search resumes at 4 + 6 = 10, just behind the inserted root.
    for (std::size_t at; (at = find(result.substr(from))) != std::string::npos;) {
        result.replace(from + at, kRoot.size(), root);
        from += at + root.size();
    }
    return result;
}

std::string KVBUnsafeConnectionPlaceholder(const std::string& text,
                                           const std::function<std::string(const std::string&)>& valueOf) {
    KVBVariableMap names;
    KVBCollectVariablesToMap(text.c_str(), names);
    // Names are tried in the map's order and the first hit ends the search; a value such as
    // "x;y=1" gets its name returned.
    for (const auto& [name, unused] : names)
        if (valueOf(name).find_first_of(";=\"'{}") != std::string::npos)
            return name;
    return std::string();
}

void KVBDatabaseConnection::MakeKeys(const std::string& effective) {
    // Repeated runs with the same string skip the checksum and both text conversions.
    if (!keyed_.empty() && keyed_ == effective)
        return;
    const std::string stem = CacheKeyStem(effective);
    databaseKey_ = stem + "Database";
    rowsetKey_ = stem + "Rowset";
    databaseKeyText_ = KVBBstrText(databaseKey_);
    rowsetKeyText_ = KVBBstrText(rowsetKey_);
    keyed_ = effective;
}

void KVBDatabaseConnection::Open(const std::string& effective, IKVBCacheSupport* store,
                                 const LookupTrace& trace) {
    // Drops the previous connection and its flags first, so that a throw below cannot leave an
    // earlier session in place.
    Release();
    MakeKeys(effective);
    store_ = store;
    if (store) {
        // An entry that does not offer IOpenRowset leaves session_ null, and Open goes on as if
        // nothing were cached.
        if (ComPtr<IUnknown> entry = CachedEntry(store, rowsetKeyText_))
            entry.As(session_);
        // A cached session is all a run uses; the data source entry only answers the trace.
        if (trace) {
            ComPtr<IDBInitialize> cachedSource;
            if (ComPtr<IUnknown> entry = CachedEntry(store, databaseKeyText_))
                entry.As(cachedSource);
            trace("DBINITCACHE", databaseKey_, cachedSource != nullptr);
            trace("DBROWCACHE", rowsetKey_, session_ != nullptr);
        }
    }
    if (session_) {
        // dataSource_ stays null on this path. The transaction state is read now, before the run
        // sends statements of its own; a session without that interface counts as outside a
        // transaction.
        fromCache_ = true;
        ComPtr<vlm::oledb::ITransactionState> state;
        transactionBefore_ = SUCCEEDED(session_.As(state)) && state->TransactionBegun();
        return;
    }
    ComPtr<IDataInitialize> service;
    HRESULT hr = CoCreateInstance(CLSID_MSDAINITIALIZE, nullptr, CLSCTX_INPROC_SERVER, IDataInitialize::iid,
                                  reinterpret_cast<void**>(service.ReleaseAndGetAddressOf()));
    KVBThrowIfOLEDBFailed(hr, nullptr, IDBInitialize::iid);
    ComPtr<IUnknown> source;
    hr = service->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, vlm::AnsiToWide(effective).c_str(),
                                IDBInitialize::iid, source.ReleaseAndGetAddressOf());
    KVBThrowIfOLEDBFailed(hr, source.Get(), IDBInitialize::iid);
    KVBThrowIfOLEDBFailed(source.As(dataSource_), source.Get(), IDBInitialize::iid);
    KVBThrowIfOLEDBFailed(dataSource_->Initialize(), dataSource_.Get(), IDBInitialize::iid);

    ComPtr<IDBCreateSession> creator;
    KVBThrowIfOLEDBFailed(dataSource_.As(creator), nullptr, IOpenRowset::iid);
    ComPtr<IUnknown> session;
    hr = creator->CreateSession(nullptr, IOpenRowset::iid, session.ReleaseAndGetAddressOf());
    KVBThrowIfOLEDBFailed(hr, session.Get(), IOpenRowset::iid);
    KVBThrowIfOLEDBFailed(session.As(session_), session.Get(), IOpenRowset::iid);
    if (store) {
        // Stored only after every opening step has succeeded, so a failed opening leaves no entry
        // behind.
        store->put_Item(rowsetKeyText_.Get(), session_.Get());
        store->put_Item(databaseKeyText_.Get(), dataSource_.Get());
    }
}

// Rolls back first, while the session is still held. A connection this run opened itself has
// fromCache_ false and stays in the store; only one found there is removed.
bool KVBDatabaseConnection::EndFailedRun() {
    RollBack();
    if (fromCache_)
        ForgetCached();
    return session_ && transactionBefore_;
}

// Sent as SQL: the drivers run in autocommit mode, where a transaction is only ever the one a statement
// began, which the driver's own rollback call would not end.
void KVBDatabaseConnection::RollBack() {
    if (!session_)
        return;
    try {
        const ComPtr<IUnknown> created = KVBPrepareCommand(session_.Get(), "ROLLBACK");
        ComPtr<ICommandText> command;
        if (SUCCEEDED(created.As(command)))
            command->Execute(nullptr, IID_NULL, nullptr, nullptr, nullptr);
    } catch (const COLEDBException&) {
    }
    ComPtr<IErrorInfo> dropped;
    // GetErrorInfo takes the thread's error object away, so that a failed ROLLBACK is not later
    // read as the cause of the run's own failure.
    GetErrorInfo(0, dropped.ReleaseAndGetAddressOf());
}

void KVBDatabaseConnection::ForgetCached() {
    if (!store_)
        return;
    store_->Remove(rowsetKeyText_.Get());
    store_->Remove(databaseKeyText_.Get());
}

// Drops this object's references without removing any store entry. Afterwards EndFailedRun finds
// neither session nor store and answers false.
void KVBDatabaseConnection::Release() {
    session_ = nullptr;
    dataSource_ = nullptr;
    store_ = nullptr;
    fromCache_ = false;
    transactionBefore_ = false;
}
