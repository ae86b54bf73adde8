// The reader of one level of component text (see PersistTextStream.h), shared by the property-map
// loader and the property array: it collects name=value lines with their continuation lines and
// hands each finished property, and each nested block's object, to the derived class.
#pragma once

#include "platform/com/Stream.h"
#include "platform/com/Variant.h"

namespace vlm {
class TextPropertyReader {
public:
    // Reads from the stream's position through the "}" that ends the level or the end of the stream.
    // Returns Finish's answer, or at once the failure NestedFailed answers, or KVB_E_NESTINGTOODEEP
    // when a nested block lies too deep (NestedFailed is not asked then).
    HRESULT Read(IStream* stream);

protected:
    ~TextPropertyReader() = default;

    // A finished property with a name that is not empty up to its first 0 byte: VT_I4, VT_BOOL or
    // VT_BSTR.
    virtual void StoreValue(const char* name, VARIANT* value) = 0;
    // The object of a nested block, under its header's name (maybe empty). The answer becomes the
    // read's result.
    virtual HRESULT StoreObject(const char* name, IUnknown* object) = 0;
    // A nested block failed with hr; a failure answer ends the read with it, a success goes on.
    virtual HRESULT NestedFailed(HRESULT hr) = 0;
    // The read's answer after the level ended (not after NestedFailed stopped it).
    virtual HRESULT Finish(HRESULT result) { return result; }
};
} // namespace vlm
