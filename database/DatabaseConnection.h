// The connection of a database component: the effective connection string, the cache store that
// keeps an opened data source and session for later runs, and the opening itself.
//
// Cache keys are "Database:%u:%u:Database" (the data source) and "Database:%u:%u:Rowset" (the
// session): the CRC-32 and the byte length of the effective string. Components, rules and, with the
// session's store, messages that use byte-identical strings share one connection.
#pragma once

#include "framework/holders/CacheSupportInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "platform/com/Bstr.h"
#include "platform/oledb/OleDb.h"

#include <functional>
#include <string>

// A database component's setting read on every run: by its name's id, made once, so that a run
// converts no name to reach it.
class KVBCustomSetting {
public:
    explicit KVBCustomSetting(const char* name);
    // As get_CustomProperty: *value holds the default on entry and the stored value on return, and a
    // setting not there yet is made from the default. Nothing without a descriptor.
    void Read(IKVBComponent* descriptor, VARIANT* value) const;

private:
    const char* name_;
    LONG id_;
};

// The store a run uses: with "CacheEnable" (low 16 bits) and a message, the message's cache, or its
// session's with "CacheSession" (*ofSession true when given); null otherwise.
ComPtr<IKVBCacheSupport> KVBGetCacheStore(IKVBComponent* descriptor, IKVBMessage* message,
                                          bool* ofSession = nullptr);

// "Database:" CRC-32 ":" length ":" suffix, over the effective string's bytes.
std::string KVBFormatCacheKey(const std::string& effective, const char* suffix);

// text with every "<%VLMROOT%>" (letter case ignored) replaced by the registry value "Path" of the
// product key.
std::string KVBExpandRootPath(const std::string& text);

// Placeholder values may not reshape the connection string: a value holding ";", "=", a quote or a
// brace would add or change a keyword. Answers the first placeholder name of text whose value (from
// valueOf) holds one, or "" when every value is safe.
std::string KVBUnsafeConnectionPlaceholder(const std::string& text,
                                           const std::function<std::string(const std::string&)>& valueOf);

class KVBDatabaseConnection {
public:
    // Trace hook of the lookup: the key, and whether the entry was there.
    using LookupTrace = std::function<void(const char* caption, const std::string& key, bool found)>;

    // Takes the session and data source from store (when given) under the keys of effective, else
    // opens them and, with a store, puts them there. Throws COLEDBException: (data source,
    // IID_IDBInitialize) when the data source cannot be made or initialised, (session, IID_IOpenRowset)
    // when no session can be created. The keys of the last string opened are kept for the next Open of
    // the same string.
    void Open(const std::string& effective, IKVBCacheSupport* store, const LookupTrace& trace = {});
    IOpenRowset* Session() const { return session_.Get(); }
    // A run failed on the open connection: the transaction it may be left in (a BEGIN whose COMMIT
    // never ran) is rolled back, so that no later run, of this component or another sharing the
    // connection, works inside it; a connection found in the store leaves it, so that the next run
    // opens a new one instead of failing on a connection that may be dead. The rollback's own failure (no
    // transaction open, a dead connection) is dropped with its error object. Answers whether the
    // connection was inside a transaction an earlier run began (its work is undone by the rollback, or by
    // the driver's own on the failure): the failure's line says so (KVBNoteRolledBack).
    bool EndFailedRun();
    void Release();

private:
    void MakeKeys(const std::string& effective);
    void RollBack();
    void ForgetCached();

    ComPtr<IDBInitialize> dataSource_;
    ComPtr<IOpenRowset> session_;
    ComPtr<IKVBCacheSupport> store_;
    bool fromCache_ = false;
    // The session was inside a transaction when the run took it.
    bool transactionBefore_ = false;
    // The effective string the keys were made of (Release keeps them).
    std::string keyed_;
    std::string databaseKey_, rowsetKey_;
    vlm::Bstr databaseKeyText_, rowsetKeyText_;
};
