/*
 * Adds the files named by a MAPI message to its MIME text as base64 attachments. The text is
 * parsed into a part whose headers go to both the parts list and the attachments object; each file
 * that can be read is attached, appended to the list as a part, and the list is assembled into the
 * new text at the end. One HRESULT runs through these steps, so after a failure the later ones are
 * passed over and the caller gets its original text back.
 */
#include "connectors/stores/SimpleMAPIFiles.h"

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"
#include "vortane/AttachmentsInterface.h"
#include "vortane/MessagePartsInterface.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// multipart/mixed in the MIME library's type and subtype numbers.
constexpr LONG kMultipartType = 7;
constexpr LONG kMixedSubtype = 13;
constexpr LONG kAllow8BitHeaders = 1;
constexpr LONG kBase64Encoding = 2;

// The whole regular file, or the reason it cannot be had. Opened without blocking, so a FIFO is
// refused rather than waited on.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool read = false;
    // Asked of the open descriptor and not of the path, so type and size belong to the very file
    // that is read, even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        reason = "not a regular file";
    else if (static_cast<std::uint64_t>(info.st_size) > kSimpleMAPIMaxFileBytes)
        reason = "too large";
    else {
        // The size is fixed here: bytes appended later are not read, and a file cut from 10 bytes
        // to 6 stops the loop with done at 6 and is refused. An empty file needs no read and
        // succeeds.
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            // A signal interrupted the read before any byte came; the same range is asked for
            // again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        read = done == bytes.size();
        if (!read)
            reason = "shorter than its size";
    }
    ::close(fd);
    return read;
}

template <class T> HRESULT Create(const CLSID& clsid, ComPtr<T>& out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(out.ReleaseAndGetAddressOf()));
}

std::string TextOf(IKVBDataObject* data) {
    CKVBDataObjectAccess access;
    return SUCCEEDED(access.Open(data)) ? std::string(access.View()) : std::string();
}

} // namespace

// The path stands in when the file name is null or empty. Both kinds of slash separate, so
// "C:\docs\a.txt" gives "a.txt". Without a slash, npos + 1 wraps to 0 and the whole name is kept;
// a name ending in a slash, such as "docs/", would leave nothing and is returned whole.
std::string KVBSimpleMAPIFileName(const MapiFileDesc& file) {
    const char* given = file.lpszFileName && *file.lpszFileName ? file.lpszFileName : file.lpszPathName;
    const std::string name = given ? given : "";
    const std::string last = name.substr(name.find_last_of("/\\") + 1);
    return last.empty() ? name : last;
}

std::string
KVBSimpleMAPIAttachFiles(const std::string& text, const MapiMessage& message,
                         const std::function<void(std::string_view path, std::string_view reason)>& skipped) {
    const LONG codePage = static_cast<LONG>(GetACP());
    ComPtr<IKVBDataObject> data;
    ComPtr<IKVBMessagePart> part;
    ComPtr<IKVBMessageParameters> headers;
    ComPtr<IKVBDataObject> body;
    ComPtr<IKVBMessageParts> parts;
    ComPtr<IKVBMessageAttachments> attachments;
    LONG count = 0;
    ULONG attached = 0;
    HRESULT hr = KVBCreateDataObjectFromBytes(text, VT_UI1, data.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = Create(CLSID_KVBMessagePart, part);
    if (SUCCEEDED(hr))
        hr = part->ParseObject(data.Get());
    if (SUCCEEDED(hr)) {
        part->put_DefaultEncoding(codePage);
        part->put_Allow8BitHeaders(kAllow8BitHeaders);
        hr = part->get_Headers(headers.ReleaseAndGetAddressOf());
    }
    if (SUCCEEDED(hr))
        hr = part->get_Body(body.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = Create(CLSID_KVBMessageParts, parts);
    if (SUCCEEDED(hr))
        hr = parts->put_Parameters(headers.Get());
    if (SUCCEEDED(hr))
        hr = parts->ParseObject(body.Get());
    // These results are kept out of hr, so a failure here does not stop the attaching.
    if (SUCCEEDED(hr) && SUCCEEDED(parts->get_PartsCount(&count)) && count == 1) {
        ComPtr<IKVBMessagePart> only;
        if (SUCCEEDED(parts->get_Part(0, only.ReleaseAndGetAddressOf())) && only) {
            only->put_DefaultEncoding(codePage);
            only->put_Allow8BitHeaders(kAllow8BitHeaders);
        }
    }
    if (SUCCEEDED(hr))
        hr = Create(CLSID_KVBMessageAttachments, attachments);
    if (SUCCEEDED(hr))
        hr = attachments->put_Parameters(headers.Get());
    for (ULONG i = 0; SUCCEEDED(hr) && i < message.nFileCount; ++i) {
        const MapiFileDesc& file = message.lpFiles[i];
        const std::string path = file.lpszPathName ? file.lpszPathName : "";
        std::string bytes, reason;
        if (!ReadWholeFile(path, bytes, reason)) {
            // An unreadable file is reported and left out without touching hr, so the files after
            // it are still attached.
            skipped(path, reason);
            continue;
        }
        ComPtr<IKVBDataObject> fileData;
        ComPtr<IKVBMessagePart> filePart;
        LONG index = -1;
        hr = KVBCreateDataObjectFromBytes(bytes, VT_UI1, fileData.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr))
            hr = attachments->AttachObject(fileData.Get(), KVBBstrText(KVBSimpleMAPIFileName(file)).Get(),
                                           kAllow8BitHeaders, kBase64Encoding, &index);
        // Done only once a file has been attached, because the message then needs a multipart type
        // to hold its body and the file side by side. Further files set the same type again.
        if (SUCCEEDED(hr))
            hr = parts->ChangeContentType(kMultipartType, kMixedSubtype);
        if (SUCCEEDED(hr))
            hr = attachments->get_Part(index, filePart.ReleaseAndGetAddressOf());
        // Parts are numbered from 0, so the count is the position just past the last one: with a
        // single body part at 0, the first file goes to 1. It is read anew for each file because
        // the list grows.
        if (SUCCEEDED(hr) && SUCCEEDED(parts->get_PartsCount(&count)))
            hr = parts->put_Part(count, filePart.Get());
        ++attached;
    }
    // With nothing attached, the caller gets its text back byte for byte instead of a reassembled
    // copy.
    if (SUCCEEDED(hr) && attached == 0)
        return text;
    ComPtr<IKVBDataObject> assembled;
    if (SUCCEEDED(hr))
        hr = parts->AssembleObject(assembled.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        // The empty path marks a report about the whole message. Attaching is all or nothing at
        // this point: if the third file fails in the MIME objects, the two attached before it are
        // dropped as well.
        skipped("", "the message's parts could not be made");
        return text;
    }
    return TextOf(assembled.Get());
}
