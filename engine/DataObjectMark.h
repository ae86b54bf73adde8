// vlm::DataObjectMark: what a data object showed when it was read, to tell in constant time whether
// it still shows it. The mark keeps the array the object held, with a lock of its own as a data
// object does, so the array cannot be freed and its address taken by another while marked, and the
// window (Position, Length) as set. An object that holds the marked array with the same window
// shows the same bytes: an array is filled before its data object is handed on and never written
// in place after (DataObjectInterface.h). Letting go of the array is done as a data object does it:
// unlocked, then destroyed unless another holder still locks it.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"

namespace vlm {

class DataObjectMark {
public:
    DataObjectMark() = default;
    DataObjectMark(const DataObjectMark&) = delete;
    DataObjectMark& operator=(const DataObjectMark&) = delete;
    ~DataObjectMark() { Clear(); }

    // Marks what object shows now, letting go of what was marked; an object that holds no array
    // (or a null one) leaves the mark empty.
    void Take(IKVBDataObject* object);
    void Clear();
    // Whether object holds the marked array with the marked window; never for an empty mark.
    bool Shows(IKVBDataObject* object) const;

private:
    SAFEARRAY* array_ = nullptr;
    LONG position_ = 0;
    LONG length_ = 0;
};

} // namespace vlm
