/*
 * Remembers an array and a window on it so that a later look at a data object needs no byte
 * comparison. ShownBy reads an object's present state; Take stores it under a lock, and Shows
 * reads again and compares.
 */
#include "engine/DataObjectMark.h"

#include "platform/com/SafeArray.h"

namespace {

struct Shown {
    SAFEARRAY* array = nullptr;
    LONG position = 0;
    LONG length = 0;
};

Shown ShownBy(IKVBDataObject* object) {
    Shown shown;
    VARIANT value;
    VariantInit(&value);
    // GetData's value is borrowed: never cleared here.
    if (!object || FAILED(object->GetData(VT_UI1, nullptr, &value)) || !(value.vt & VT_ARRAY) ||
        (value.vt & VT_BYREF))
        return shown;
    shown.array = value.parray;
    object->get_Position(&shown.position);
    object->get_Length(&shown.length);
    return shown;
}

} // namespace

namespace vlm {

void DataObjectMark::Take(IKVBDataObject* object) {
    const Shown shown = ShownBy(object);
    // Locked before the old mark is cleared: if both are the same array, Clear cannot free it in
    // between.
    if (shown.array && FAILED(SafeArrayLock(shown.array))) {
        Clear();
        return;
    }
    Clear();
    array_ = shown.array;
    position_ = shown.position;
    length_ = shown.length;
}

void DataObjectMark::Clear() {
    if (!array_)
        return;
    // Our own lock must go first, since SafeArrayDestroy refuses a locked array.
    SafeArrayUnlock(array_);
    // Refused while a data object still holds the array: that one frees it later.
    SafeArrayDestroy(array_);
    array_ = nullptr;
}

bool DataObjectMark::Shows(IKVBDataObject* object) const {
    if (!array_)
        return false;
    const Shown shown = ShownBy(object);
    return shown.array == array_ && shown.position == position_ && shown.length == length_;
}

} // namespace vlm
