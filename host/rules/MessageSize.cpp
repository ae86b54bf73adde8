/*
 * Fills in a message's missing size from the length of its text.
 */
#include "host/rules/MessageSize.h"

#include "framework/interfaces/DataObjectInterface.h"
#include "platform/com/Unknown.h"

namespace vlm::host {

void SetSizeFromText(IKVBMessage* message) {
    LONG size = 0;
    if (!message || FAILED(message->get_Size(&size)) || size != 0)
        return;
    ComPtr<IDispatch> text;
    ComPtr<IKVBDataObject> data;
    LONG bytes = 0;
    if (FAILED(message->get_Message(text.ReleaseAndGetAddressOf())) || !text ||
        FAILED(QueryInterfaceTo(text.Get(), data)) || FAILED(data->get_Length(&bytes)))
        return;
    // Reached only when Size was 0 and the length could be read; 2049 bytes give 2 + 1 = 3.
    message->put_Size(KilobytesOf(bytes));
}

} // namespace vlm::host
