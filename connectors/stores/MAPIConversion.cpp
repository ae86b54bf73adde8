#include "connectors/stores/MAPIConversion.h"

void KVBMAPIOpenMessage(CKVBMAPIHelperImpl&, const char*, IMAPIFolder*, const std::string&,
                        std::string& header, IMessage** message) {
    header.clear();
    if (message)
        *message = nullptr;
}

void KVBMAPICreateHeader(CKVBMAPIHelperImpl&, IMessage*, const std::string&, std::string& header) {
    header.clear();
}

HRESULT KVBMAPIBuildAttachments(CKVBMAPIHelperImpl&, IMessage*, const std::string&,
                                IKVBMessageAttachments** attachments) {
    *attachments = nullptr;
    return E_NOTIMPL;
}

HRESULT KVBMAPIReadBodies(CKVBMAPIHelperImpl&, IMessage*, const std::string&, IKVBMessageAttachments*,
                          IKVBDataObject** text) {
    *text = nullptr;
    return E_NOTIMPL;
}

HRESULT KVBMAPIBuildMessage(CKVBMAPIHelperImpl&, const std::string&, const std::string&, const std::string&,
                            IKVBMessageAttachments*, IKVBDataObject** text) {
    *text = nullptr;
    return E_NOTIMPL;
}

HRESULT KVBMAPICreateFullMessage(CKVBMAPIHelperImpl&, IMessage*, const std::string&, IKVBMessageAttachments*,
                                 IKVBDataObject** text) {
    *text = nullptr;
    return E_NOTIMPL;
}

void KVBMAPIResolveSMTP(CKVBMAPIHelperImpl&, IMessage*, IAddrBook*, std::string_view, std::string&) {}

std::string KVBMAPIFormatDate(const FILETIME&) {
    return {};
}
