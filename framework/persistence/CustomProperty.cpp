/*
 * Reads and writes property-array items by a number computed from their name, falling back on the
 * name itself when the number finds nothing. The exported functions only bring the name into both
 * forms and leave the access to Get and Put.
 */
#include "framework/persistence/CustomProperty.h"

#include "framework/persistence/NameCrc32.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <string>

namespace {
vlm::Bstr WideOf(const char* name) {
    return KVBBstrText(name ? name : "");
}

LONG Get(IKVBPropertyArray* props, LONG id, BSTR name, VARIANT* value) {
    // The fallback relies on get_ItemByID leaving *value alone when it fails, because that same
    // value is then stored as the default.
    if (props && value && FAILED(props->get_ItemByID(id, value)))
        props->put_ItemByName(name, *value);
    return id;
}

LONG Put(IKVBPropertyArray* props, LONG id, BSTR name, VARIANT* value) {
    if (props && value && FAILED(props->put_ItemByID(id, *value)))
        props->put_ItemByName(name, *value);
    return id;
}
} // namespace

LONG get_CustomProperty(IKVBPropertyArray* props, const char* name, VARIANT* value) {
    // The temporary Bstr lives to the end of the full expression, so its pointer stays valid
    // throughout the call.
    return Get(props, KVBNameCRC32(name), WideOf(name).Get(), value);
}

LONG get_CustomProperty(IKVBPropertyArray* props, BSTR name, VARIANT* value) {
    return Get(props, KVBNameCRC32(KVBAnsiText(name).c_str()), name, value);
}

LONG put_CustomProperty(IKVBPropertyArray* props, const char* name, VARIANT* value) {
    return Put(props, KVBNameCRC32(name), WideOf(name).Get(), value);
}

LONG put_CustomProperty(IKVBPropertyArray* props, BSTR name, VARIANT* value) {
    return Put(props, KVBNameCRC32(KVBAnsiText(name).c_str()), name, value);
}
