/*
 * Carries an interface pointer between threads of one process by way of a stream; the writer fills
 * it, and the reader consumes it once.
 */
#include "zintar/ExcelMarshal.h"

#include "platform/com/Marshal.h"

void KVBMarshalToStream(IDispatch* object, IStream** stream) {
    if (!object || !stream)
        return;
    ComPtr<IStream> created;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, created.ReleaseAndGetAddressOf())))
        return;
    // Table-weak data holds no reference to the object, so someone must keep it alive until it is
    // unmarshalled.
    if (FAILED(CoMarshalInterface(created.Get(), IID_IDispatch, object, MSHCTX_INPROC, nullptr,
                                  MSHLFLAGS_TABLEWEAK)))
        return;
    *stream = created.Detach();
}

void KVBUnmarshalFromStream(IStream* stream, IDispatch** object) {
    if (!stream || !object)
        return;
    *object = nullptr;
    LARGE_INTEGER start{};
    // Writing left the position behind the data.
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
        return;
    CoUnmarshalInterface(stream, IID_IDispatch, reinterpret_cast<void**>(object));
    // Table-weak data lives until released: without this the marshalled object would never go.
    if (SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
        CoReleaseMarshalData(stream);
}
