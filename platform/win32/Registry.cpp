/*
 * Registry calls in their A and W forms, served from hive trees that RegistryStore.h reads and
 * writes. The exported functions turn names into ANSI and pass them to shared templates, where the
 * character type decides how strings go in and out. A handle is turned into a KeyRef by GetRef,
 * and the path in it is looked up afresh inside a ReadHive or WriteHive callback, so no tree
 * pointer outlives the callback. Write callbacks report through their changed flag whether they
 * altered the tree. The handle table is the state the calls share in this process, guarded by its
 * own mutex.
 */
#include "platform/win32/Registry.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/RegistryStore.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {
using vlm::Hive;
using vlm::RegistryKey;
using vlm::RegistryValue;

// What a handle names. Handles hold paths, not tree nodes: a hive's tree is replaced whenever
// another process changes its file.
struct KeyRef {
    Hive hive = Hive::LocalMachine;
    // Names from the hive's root down to the key. As the handle keeps just this path, deleting the
    // key makes later reads through it fail with ERROR_KEY_DELETED, and a key created again under
    // the same path is reached by the old handle.
    std::vector<std::string> path;
    std::size_t rootDepth = 0; // leading path parts that a predefined key stands for: they always exist
    // Rights fixed when the handle was opened. Calls on the handle test these bits, not anything
    // stored with the key.
    REGSAM access = 0;
};

// Fills ref and returns true for the three roots known here, and leaves ref alone otherwise.
// HKEY_CLASSES_ROOT has no hive of its own: it is Software\Classes in the local machine hive, so
// its two path parts count as root depth.
bool Predefined(HKEY key, KeyRef& ref) {
    if (key == HKEY_LOCAL_MACHINE)
        ref = KeyRef{Hive::LocalMachine, {}, 0, KEY_ALL_ACCESS};
    else if (key == HKEY_CURRENT_USER)
        ref = KeyRef{Hive::CurrentUser, {}, 0, KEY_ALL_ACCESS};
    else if (key == HKEY_CLASSES_ROOT)
        ref = KeyRef{Hive::LocalMachine, {"Software", "Classes"}, 2, KEY_ALL_ACCESS};
    else
        return false;
    return true;
}

// Maps the handles given out to the keys they name. Each method takes the lock for its whole body,
// so handles may be opened, used and closed from several threads.
class HandleTable {
public:
    HKEY Add(KeyRef ref) {
        std::lock_guard lock(mutex_);
        // The counter is raised before use, so the first handle is 0x1004 and the next 0x1008.
        next_ += 4; // never reused, so a closed handle stays invalid
        open_.emplace(next_, std::move(ref));
        return reinterpret_cast<HKEY>(next_);
    }
    bool Find(HKEY key, KeyRef& ref) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == open_.end())
            return false;
        // Copied out under the lock, so the caller's KeyRef stays usable when another thread
        // closes the handle in the meantime.
        ref = it->second;
        return true;
    }
    bool Remove(HKEY key) {
        std::lock_guard lock(mutex_);
        // False for a handle that is not open, which is how a second close of the same handle
        // comes to report ERROR_INVALID_HANDLE.
        return open_.erase(reinterpret_cast<std::uintptr_t>(key)) == 1;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, KeyRef> open_;
    std::uintptr_t next_ = 0x1000;
};

HandleTable& Handles() {
    static HandleTable* table = new HandleTable; // never destroyed: calls may still come during exit
    return *table;
}

// Predefined keys are tried first because they are never entered in the table. ERROR_SUCCESS is
// zero, so callers can write "if (LONG r = GetRef(...)) return r;".
LONG GetRef(HKEY key, KeyRef& ref) {
    return Predefined(key, ref) || Handles().Find(key, ref) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Turns the requested access into registry rights: generic bits are widened to the matching KEY_
// sets, and bits outside KEY_ALL_ACCESS are dropped. MAXIMUM_ALLOWED yields full access, since
// there is no per-key permission to limit it by.
REGSAM KeyRights(REGSAM sam) {
    REGSAM rights = sam & KEY_ALL_ACCESS;
    if (sam & (MAXIMUM_ALLOWED | GENERIC_ALL))
        rights |= KEY_ALL_ACCESS;
    if (sam & (GENERIC_READ | GENERIC_EXECUTE))
        rights |= KEY_READ;
    if (sam & GENERIC_WRITE)
        rights |= KEY_WRITE;
    return rights;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The names of a subkey path; false for an empty part or a control character in a name.
bool SplitPath(std::string_view path, std::vector<std::string>& parts) {
    // One leading and one trailing backslash are forgiven, so "\Software\Vendor\" gives the parts
    // "Software" and "Vendor". A doubled separator inside, as in "A\\B", leaves an empty name and
    // fails. An empty path, or a lone backslash, succeeds with no parts and so names the key
    // itself.
    if (path.starts_with('\\'))
        path.remove_prefix(1);
    if (path.ends_with('\\'))
        path.remove_suffix(1);
    while (!path.empty()) {
        std::size_t cut = path.find('\\');
        std::string_view name = path.substr(0, cut);
        if (name.empty())
            return false;
        // The cast matters where char is signed: bytes from 0x80 up, which are ordinary letters in
        // an ANSI code page, would otherwise be negative and be rejected as control characters.
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return false;
        parts.emplace_back(name);
        // The last name has no separator after it; npos + 1 would wrap to 0 and the loop would
        // never end, so that case is set to empty explicitly.
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return true;
}

// Walks the path from the hive's root and returns null when a part is missing. The exception is a
// path no longer than rootDepth: a hive without Software\Classes still has an HKEY_CLASSES_ROOT,
// seen as a key with no subkeys or values. The result points into the tree, or to the shared empty
// key, and must not be kept after the callback.
const RegistryKey* Resolve(const RegistryKey& root, const KeyRef& ref) {
    static const RegistryKey empty;
    const RegistryKey* key = &root;
    for (const std::string& name : ref.path)
        if (!(key = key->Subkey(name)))
            return ref.path.size() <= ref.rootDepth ? &empty : nullptr;
    return key;
}

// As Resolve, adding the parts a predefined key stands for when they are missing.
RegistryKey* ResolveForWrite(RegistryKey& root, const KeyRef& ref, bool& changed) {
    RegistryKey* key = &root;
    for (std::size_t i = 0; i < ref.path.size() && key; ++i) {
        bool added = false;
        // Parts below rootDepth are created on the way; a later missing part gives null and ends
        // the loop, which callers report as a deleted key. An added part sets changed even if the
        // caller then alters nothing else.
        key = i < ref.rootDepth ? &key->AddSubkey(ref.path[i], added) : key->Subkey(ref.path[i]);
        changed |= added;
    }
    return key;
}

// A null name becomes the empty one, which is how the value calls address a key's default value.
std::string ToAnsi(const char* s) {
    return s ? s : "";
}
std::string ToAnsi(const char16_t* s) {
    return s ? vlm::WideToAnsi(s) : std::string();
}

// Keeps null apart from an empty string for the calls where they differ: DeleteKey refuses null,
// while an empty path means the key of the handle itself.
template <class Char> std::optional<std::string> ToAnsiOrNull(const Char* s) {
    return s ? std::optional(ToAnsi(s)) : std::nullopt;
}

template <class Char> std::basic_string<Char> FromAnsi(const std::string& s) {
    if constexpr (std::is_same_v<Char, char>)
        return s;
    else
        return vlm::AnsiToWide(s);
}

// A value's data as the A or W calls give it.
template <class Char> std::string DataOut(const RegistryValue& v) {
    // Strings are held as ANSI whichever form wrote them, so an A read needs no conversion, and
    // binary or numeric data passes through unchanged for both forms. For a W read, "abc" with its
    // terminator is 4 bytes in the store and 8 bytes to the caller, which is why sizes must be
    // taken from this result and not from v.data.
    if (std::is_same_v<Char, char> || !IsStringType(v.type))
        return v.data;
    std::u16string wide = vlm::AnsiToWide(v.data);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
}

// The reverse of DataOut, applied before a value is stored. The size is in bytes for both forms,
// and null data gives an empty value.
template <class Char> std::string DataIn(DWORD type, const BYTE* data, DWORD size) {
    if (!data)
        return {};
    if (std::is_same_v<Char, char> || !IsStringType(type))
        return std::string(reinterpret_cast<const char*>(data), size);
    // Whole UTF-16 units are taken, so an odd last byte is dropped: 7 bytes give 3 units. The
    // bytes are copied instead of read in place because a BYTE pointer need not be aligned for
    // char16_t.
    std::u16string wide(size / sizeof(char16_t), u'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(char16_t));
    return vlm::WideToAnsi(wide);
}

// The size contract of every call that hands out data.
LONG CopyData(const std::string& bytes, LPBYTE data, LPDWORD size) {
    // With neither buffer nor size the call merely tells that the value exists. With a size but no
    // buffer it succeeds and reports the bytes needed, so a caller can ask first and allocate
    // after.
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(bytes.size());
    // A buffer that is too small is left untouched; the size is raised to what is needed so the
    // caller can retry.
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, bytes.data(), bytes.size());
    *size = needed;
    return ERROR_SUCCESS;
}

// Lengths are in characters, and the count means different things by outcome: for "Run" the buffer
// must hold 4, a failure reports 4, and success reports 3, without the terminator. Both buffer and
// chars must be non-null, which the callers check.
template <class Char> LONG CopyName(const std::basic_string<Char>& name, Char* buffer, LPDWORD chars) {
    if (*chars < name.size() + 1) {
        *chars = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Key classes are not stored, so the class handed out is the empty string. It still needs room for
// its terminator, hence a capacity of 0 fails and asks for 1.
template <class Char> LONG CopyClass(Char* cls, LPDWORD chars) {
    if (cls && !chars)
        return ERROR_INVALID_PARAMETER;
    if (cls && *chars == 0) {
        *chars = 1;
        return ERROR_MORE_DATA;
    }
    if (cls)
        cls[0] = 0;
    if (chars)
        *chars = 0;
    return ERROR_SUCCESS;
}

// Shared by the open and create calls: resolves the subkey below hKey, adds it when create is set
// and it is missing, and makes a new handle. A null or empty subkey gives a second handle to the
// same key, possibly with other rights. The result is null after a failure that comes past the
// first check.
LONG OpenOrCreate(HKEY hKey, const std::optional<std::string>& subKey, REGSAM sam, bool create, PHKEY result,
                  LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef parent;
    if (LONG r = GetRef(hKey, parent))
        return r;
    std::vector<std::string> parts;
    if (!SplitPath(subKey.value_or(""), parts))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref = parent;
    // The new handle gets the rights asked for, not a subset of the parent's; rootDepth is
    // inherited, so the parts below the predefined key remain ordinary ones that may be missing.
    ref.access = KeyRights(sam);
    ref.path.insert(ref.path.end(), parts.begin(), parts.end());

    bool exists = false;
    LONG r = vlm::ReadHive(ref.hive, [&](const RegistryKey& root, FILETIME) {
        // Checked before the subkey, so a handle whose own key is gone reports ERROR_KEY_DELETED
        // instead of ERROR_FILE_NOT_FOUND, and create does not bring the parent back.
        if (!Resolve(root, parent))
            return ERROR_KEY_DELETED;
        exists = Resolve(root, ref) != nullptr;
        return exists || create ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    bool created = false;
    if (r == ERROR_SUCCESS && !exists) {
        // The right to create is needed just when something has to be created; a create call on an
        // existing key passes without it.
        if (!(parent.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        r = vlm::WriteHive(ref.hive, [&](RegistryKey& root, bool& changed) {
            // Resolved again from the parent, because the tree seen by the read above may have
            // been replaced since. If another process has added the key by now, nothing is added
            // here, created stays false and the disposition says the key was opened.
            RegistryKey* key = ResolveForWrite(root, parent, changed);
            if (!key)
                return ERROR_KEY_DELETED;
            for (const std::string& name : parts) {
                bool added = false;
                key = &key->AddSubkey(name, added);
                created |= added;
            }
            changed |= created;
            return ERROR_SUCCESS;
        });
    }
    if (r != ERROR_SUCCESS)
        return r;
    *result = Handles().Add(std::move(ref));
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// The older calls without an access argument. With no subkey they hand back hKey itself and not a
// new handle, so closing the result closes hKey too, unless it is predefined.
template <class Char> LONG OpenOld(HKEY hKey, const Char* subKey, PHKEY result, bool create) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (subKey && *subKey)
        return OpenOrCreate(hKey, ToAnsi(subKey), MAXIMUM_ALLOWED, create, result, nullptr);
    KeyRef ref;
    if (LONG r = GetRef(hKey, ref))
        return r;
    *result = hKey;
    return ERROR_SUCCESS;
}

// Copies the value out inside the callback, as found points into the tree. ERROR_FILE_NOT_FOUND
// means the key is there but the value is not; QueryValueOld depends on that difference from
// ERROR_KEY_DELETED.
LONG ReadValue(HKEY hKey, const std::string& name, RegistryValue& value) {
    KeyRef ref;
    if (LONG r = GetRef(hKey, ref))
        return r;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    return vlm::ReadHive(ref.hive, [&](const RegistryKey& root, FILETIME) {
        const RegistryKey* key = Resolve(root, ref);
        if (!key)
            return ERROR_KEY_DELETED;
        const RegistryValue* found = key->Value(name);
        if (!found)
            return ERROR_FILE_NOT_FOUND;
        value = *found;
        return ERROR_SUCCESS;
    });
}

LONG WriteValue(HKEY hKey, const std::string& name, DWORD type, std::string data) {
    KeyRef ref;
    if (LONG r = GetRef(hKey, ref))
        return r;
    if (!(ref.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return vlm::WriteHive(ref.hive, [&](RegistryKey& root, bool& changed) {
        RegistryKey* key = ResolveForWrite(root, ref, changed);
        if (!key)
            return ERROR_KEY_DELETED;
        const RegistryValue* old = key->Value(name);
        // Setting a value to what it already holds leaves changed false, so the callback does not
        // report a write that altered nothing.
        if (!old || old->type != type || old->data != data) {
            key->SetValue(name, type, std::move(data));
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

template <class Char>
LONG QueryValueEx(HKEY hKey, const Char* name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    RegistryValue value;
    if (LONG r = ReadValue(hKey, ToAnsi(name), value))
        return r;
    LONG r = CopyData(DataOut<Char>(value), data, size);
    // The type is also given when the buffer was too small, so a caller learns it together with
    // the needed size.
    if (type && (r == ERROR_SUCCESS || r == ERROR_MORE_DATA))
        *type = value.type;
    return r;
}

template <class Char> LONG SetValueEx(HKEY hKey, const Char* name, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size)
        return ERROR_NOACCESS;
    return WriteValue(hKey, ToAnsi(name), type, DataIn<Char>(type, data, size));
}

LONG DeleteValue(HKEY hKey, const std::string& name) {
    KeyRef ref;
    if (LONG r = GetRef(hKey, ref))
        return r;
    if (!(ref.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return vlm::WriteHive(ref.hive, [&](RegistryKey& root, bool& changed) {
        RegistryKey* key = ResolveForWrite(root, ref, changed);
        if (!key)
            return ERROR_KEY_DELETED;
        if (!key->RemoveValue(name))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG DeleteKey(HKEY hKey, const std::optional<std::string>& subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    KeyRef parent;
    if (LONG r = GetRef(hKey, parent))
        return r;
    std::vector<std::string> parts;
    if (!SplitPath(*subKey, parts))
        return ERROR_INVALID_PARAMETER;
    KeyRef container = parent;
    container.path.insert(container.path.end(), parts.begin(), parts.end());
    // A predefined key cannot be deleted: HKEY_CLASSES_ROOT with an empty path has 2 parts against
    // a depth of 2 and is refused, while its subkey "txt" has 3 and goes on. The test also
    // guarantees that the path is not empty for back() and pop_back() below.
    if (container.path.size() <= container.rootDepth)
        return ERROR_ACCESS_DENIED;
    // The key is removed through its parent, so the last part is split off. With an empty subkey
    // this is the last part of the handle's own path, and the handle's key is what gets deleted.
    std::string name = std::move(container.path.back());
    container.path.pop_back();
    return vlm::WriteHive(container.hive, [&](RegistryKey& root, bool& changed) {
        if (!Resolve(root, parent))
            return ERROR_KEY_DELETED;
        // The flag can be dropped: if ResolveForWrite had to add a missing root part, the key
        // cannot be below it and the call ends in ERROR_FILE_NOT_FOUND.
        bool ignored = false;
        RegistryKey* up = ResolveForWrite(root, container, ignored);
        const RegistryKey* key = up ? up->Subkey(name) : nullptr;
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        // A key goes together with its values but not with its subkeys; callers must delete those
        // first, from the bottom up.
        if (!key->Subkeys().empty())
            return ERROR_ACCESS_DENIED;
        up->RemoveSubkey(name);
        changed = true;
        return ERROR_SUCCESS;
    });
}

template <class Char>
LONG EnumKeyEx(HKEY hKey, DWORD index, Char* name, LPDWORD chars, LPDWORD reserved, Char* cls,
               LPDWORD classChars, PFILETIME lastWrite) {
    if (!name || !chars || reserved || (cls && !classChars))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG r = GetRef(hKey, ref))
        return r;
    if (!(ref.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    std::string found;
    FILETIME time{};
    LONG r = vlm::ReadHive(ref.hive, [&](const RegistryKey& root, FILETIME written) {
        const RegistryKey* key = Resolve(root, ref);
        if (!key)
            return ERROR_KEY_DELETED;
        // The index is a position in the current list, looked up anew on each call, so adding or
        // deleting keys between calls can shift what an index means.
        if (index >= key->Subkeys().size())
            return ERROR_NO_MORE_ITEMS;
        found = key->Subkeys()[index]->Name();
        // The time comes with the hive as a whole, not from the key, so subkeys listed from the
        // same state of a hive show the same time.
        time = written;
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS)
        return r;
    // Tested before the name is copied, so a failure over the class leaves the name buffer and its
    // count as they were.
    if (cls && *classChars == 0) {
        *classChars = 1;
        return ERROR_MORE_DATA;
    }
    if ((r = CopyName(FromAnsi<Char>(found), name, chars)) != ERROR_SUCCESS)
        return r;
    // The result can be ignored: a class buffer without a count was refused at the start, and a
    // count of 0 just above.
    CopyClass(cls, classChars);
    if (lastWrite)
        *lastWrite = time;
    return ERROR_SUCCESS;
}

template <class Char>
LONG EnumValue(HKEY hKey, DWORD index, Char* name, LPDWORD chars, LPDWORD reserved, LPDWORD type, LPBYTE data,
               LPDWORD size) {
    if (!name || !chars || reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG r = GetRef(hKey, ref))
        return r;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    RegistryValue value;
    LONG r = vlm::ReadHive(ref.hive, [&](const RegistryKey& root, FILETIME) {
        const RegistryKey* key = Resolve(root, ref);
        if (!key)
            return ERROR_KEY_DELETED;
        if (index >= key->Values().size())
            return ERROR_NO_MORE_ITEMS;
        value = key->Values()[index];
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS)
        return r;
    std::basic_string<Char> text = FromAnsi<Char>(value.name);
    std::string bytes = DataOut<Char>(value);
    // Both sizes are checked before anything is copied, so the caller never gets a name without
    // its data. A short name buffer is reported first, and a short data buffer then on the next
    // try.
    if (*chars < text.size() + 1) {
        *chars = static_cast<DWORD>(text.size() + 1);
        return ERROR_MORE_DATA;
    }
    if (data && *size < bytes.size()) {
        *size = static_cast<DWORD>(bytes.size());
        if (type)
            *type = value.type;
        return ERROR_MORE_DATA;
    }
    CopyName(text, name, chars);
    if (type)
        *type = value.type;
    // Cannot fail here, as the missing size and the short buffer are handled above; with a null
    // data pointer it reports the size alone.
    return CopyData(bytes, data, size);
}

template <class Char>
LONG QueryInfoKey(HKEY hKey, Char* cls, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                  LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                  LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWrite) {
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG r = GetRef(hKey, ref))
        return r;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    DWORD keyCount = 0, keyLen = 0, valueCount = 0, nameLen = 0, dataLen = 0;
    FILETIME time{};
    LONG r = vlm::ReadHive(ref.hive, [&](const RegistryKey& root, FILETIME written) {
        const RegistryKey* key = Resolve(root, ref);
        if (!key)
            return ERROR_KEY_DELETED;
        keyCount = static_cast<DWORD>(key->Subkeys().size());
        // Lengths are measured after conversion to the caller's form, since a name can have a
        // different number of characters in ANSI and in UTF-16. Name lengths leave out the
        // terminator, so a buffer for EnumKeyEx or EnumValue needs one more; data lengths are in
        // bytes as DataOut gives them.
        for (const auto& sub : key->Subkeys())
            keyLen = std::max(keyLen, static_cast<DWORD>(FromAnsi<Char>(sub->Name()).size()));
        valueCount = static_cast<DWORD>(key->Values().size());
        for (const RegistryValue& v : key->Values()) {
            nameLen = std::max(nameLen, static_cast<DWORD>(FromAnsi<Char>(v.name).size()));
            dataLen = std::max(dataLen, static_cast<DWORD>(DataOut<Char>(v).size()));
        }
        time = written;
        return ERROR_SUCCESS;
    });
    if (r == ERROR_SUCCESS)
        r = CopyClass(cls, classChars);
    if (r != ERROR_SUCCESS)
        return r;
    auto put = [](LPDWORD out, DWORD v) {
        if (out)
            *out = v;
    };
    put(subKeys, keyCount);
    put(maxSubKeyLen, keyLen);
    put(maxClassLen, 0);
    put(values, valueCount);
    put(maxValueNameLen, nameLen);
    put(maxValueLen, dataLen);
    put(securityDescriptor, 0);
    if (lastWrite)
        *lastWrite = time;
    return ERROR_SUCCESS;
}

// Reads the default value of a key or of its subkey as a string. A subkey is opened for the length
// of the call with just the right to query, and key differs from hKey exactly when there is a
// handle to close.
template <class Char> LONG QueryValueOld(HKEY hKey, const Char* subKey, Char* data, PLONG size) {
    HKEY key = hKey;
    if (subKey && *subKey) {
        if (LONG r = OpenOrCreate(hKey, ToAnsi(subKey), KEY_QUERY_VALUE, false, &key, nullptr))
            return r;
    }
    RegistryValue value;
    LONG r = ReadValue(key, std::string(), value);
    if (key != hKey)
        RegCloseKey(key);
    // A key without a default value reads as an empty string: one zero byte in the store, so 1
    // byte for A and 2 for W. A missing subkey does not get here, as OpenOrCreate has already
    // returned its error.
    if (r == ERROR_FILE_NOT_FOUND) {
        value.type = REG_SZ;
        value.data.assign(1, '\0');
        r = ERROR_SUCCESS;
    }
    if (r != ERROR_SUCCESS)
        return r;
    if (value.type != REG_SZ)
        return ERROR_INVALID_DATA;
    // The size is signed in this call; a negative one counts as 0, since converted to DWORD it
    // would pass for a huge buffer.
    DWORD bytes = size && *size > 0 ? static_cast<DWORD>(*size) : 0;
    r = CopyData(DataOut<Char>(value), reinterpret_cast<LPBYTE>(data), size ? &bytes : nullptr);
    if (size)
        *size = static_cast<LONG>(bytes);
    return r;
}

// Sets the default value, creating the subkey when it is missing. The length is counted from the
// text up to its terminator, so "abc" is stored from 4 bytes in the A form and 8 in the W form.
template <class Char> LONG SetValueOld(HKEY hKey, const Char* subKey, DWORD type, const Char* data) {
    if (type != REG_SZ || !data)
        return ERROR_INVALID_PARAMETER;
    HKEY key = hKey;
    if (subKey && *subKey) {
        if (LONG r = OpenOrCreate(hKey, ToAnsi(subKey), KEY_SET_VALUE, true, &key, nullptr))
            return r;
    }
    std::size_t length = std::char_traits<Char>::length(data) + 1;
    LONG r = SetValueEx<Char>(key, nullptr, REG_SZ, reinterpret_cast<const BYTE*>(data),
                              static_cast<DWORD>(length * sizeof(Char)));
    if (key != hKey)
        RegCloseKey(key);
    return r;
}
} // namespace

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenOrCreate(hKey, ToAnsiOrNull(lpSubKey), samDesired, false, phkResult, nullptr);
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenOrCreate(hKey, ToAnsiOrNull(lpSubKey), samDesired, false, phkResult, nullptr);
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    // Unlike the open calls, creating needs a subkey pointer; an empty string is accepted and
    // opens hKey's own key. The class, options and security arguments have no effect.
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return OpenOrCreate(hKey, ToAnsi(lpSubKey), samDesired, true, phkResult, lpdwDisposition);
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return OpenOrCreate(hKey, ToAnsi(lpSubKey), samDesired, true, phkResult, lpdwDisposition);
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return OpenOld(hKey, lpSubKey, phkResult, false);
}
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return OpenOld(hKey, lpSubKey, phkResult, false);
}
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return OpenOld(hKey, lpSubKey, phkResult, true);
}
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return OpenOld(hKey, lpSubKey, phkResult, true);
}

LONG RegCloseKey(HKEY hKey) {
    KeyRef ref;
    // Closing a predefined key succeeds and does nothing, so the key stays usable afterwards.
    if (Predefined(hKey, ref))
        return ERROR_SUCCESS;
    return Handles().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    // The type of the name pointer picks the template's character type, and with it whether string
    // data is handed out as ANSI or UTF-16.
    return QueryValueEx(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return QueryValueEx(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    return SetValueEx(hKey, lpValueName, dwType, lpData, cbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    return SetValueEx(hKey, lpValueName, dwType, lpData, cbData);
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return DeleteValue(hKey, ToAnsi(lpValueName));
}
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return DeleteValue(hKey, ToAnsi(lpValueName));
}
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return DeleteKey(hKey, ToAnsiOrNull(lpSubKey));
}
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    return DeleteKey(hKey, ToAnsiOrNull(lpSubKey));
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return EnumKeyEx(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return EnumKeyEx(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
    return QueryInfoKey(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                        lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                        lpftLastWriteTime);
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
    return QueryInfoKey(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                        lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                        lpftLastWriteTime);
}

LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
    return QueryValueOld(hKey, lpSubKey, lpData, lpcbData);
}

LONG RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
    return QueryValueOld(hKey, lpSubKey, lpData, lpcbData);
}

// The caller's size is ignored; SetValueOld measures the terminated text itself.
LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD) {
    return SetValueOld(hKey, lpSubKey, dwType, lpData);
}

LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
    return SetValueOld(hKey, lpSubKey, dwType, lpData);
}

namespace vlm {

// Writes the given strings where no value of that name exists yet; one that exists is kept
// whatever its type or data. An empty key path means hKey's own key, and of two entries for the
// same value the first wins.
LONG SetMissingRegistryStrings(HKEY hKey, std::span<const RegistryString> values) {
    KeyRef parent;
    if (LONG r = GetRef(hKey, parent))
        return r;
    if ((parent.access & (KEY_CREATE_SUB_KEY | KEY_SET_VALUE)) != (KEY_CREATE_SUB_KEY | KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // The paths are split before the hive is touched, so one malformed path fails the call with
    // nothing written.
    std::vector<std::vector<std::string>> paths(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!SplitPath(values[i].key, paths[i]))
            return ERROR_INVALID_PARAMETER;
    // One WriteHive covers the whole list, and changed stays false when the keys and values were
    // there already.
    return vlm::WriteHive(parent.hive, [&](RegistryKey& root, bool& changed) {
        RegistryKey* top = ResolveForWrite(root, parent, changed);
        if (!top)
            return ERROR_KEY_DELETED;
        for (std::size_t i = 0; i < values.size(); ++i) {
            RegistryKey* key = top;
            for (const std::string& name : paths[i]) {
                bool added = false;
                key = &key->AddSubkey(name, added);
                changed |= added;
            }
            if (!key->Value(values[i].name)) {
                // The terminator is stored as part of the data, as it is for strings set through
                // SetValueOld, so readers get a terminated string and a size that counts it.
                key->SetValue(values[i].name, REG_SZ, values[i].value + '\0');
                changed = true;
            }
        }
        return ERROR_SUCCESS;
    });
}

} // namespace vlm
