// COLEDBException: an OLE DB call of a database component failed. It carries the object whose call
// failed (may be null) and the IID of the interface; the error text is read from the thread's error
// object (OLEDBErrorText.h) where the component catches it.
#pragma once

#include "platform/oledb/OleDb.h"

#include <exception>

class COLEDBException : public std::exception {
public:
    COLEDBException(IUnknown* object, REFIID iid) : object_(object), iid_(iid) {}
    const char* what() const noexcept override { return "OLE DB call failed"; }
    IUnknown* Object() const { return object_.Get(); }
    const IID& Iid() const { return iid_; }

private:
    ComPtr<IUnknown> object_;
    IID iid_;
};

// Throws COLEDBException(object, iid) when hr failed.
inline void KVBThrowIfOLEDBFailed(HRESULT hr, IUnknown* object, REFIID iid) {
    if (FAILED(hr))
        throw COLEDBException(object, iid);
}
