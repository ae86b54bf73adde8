/*
 * Carries component text between strings and the memory streams that the persistence functions
 * work on, and gathers message boxes while a load runs. StreamOver gives a stream to load from,
 * GetComponentAt reads one component at its position, and SaveComponentText goes the other way. A
 * LoaderReports has to be alive around the load whose messages it is to gather.
 */
#include "host/rules/ComponentTextStream.h"

#include "framework/persistence/PersistTextStream.h"

namespace vlm::host {

ComPtr<IStream> StreamOver(std::string_view text) {
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf())))
        return {};
    // A Write takes at most 4 GiB - 1 bytes.
    constexpr std::size_t kMaxWrite = std::size_t(1) << 30;
    for (std::size_t at = 0; at < text.size(); at += kMaxWrite) {
        const std::string_view part = text.substr(at, kMaxWrite);
        if (FAILED(stream->Write(part.data(), static_cast<ULONG>(part.size()), nullptr)))
            return {};
    }
    // The writes left the position at the end, where a reader would find nothing.
    if (FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr)))
        return {};
    return stream;
}

HRESULT GetComponentAt(IStream* stream, std::string& header, ComPtr<IUnknown>& object) {
    CKVBTextBuffer<256> line;
    while (line.ReadStreamLine(stream) > 0) {
        line.Trim(" ");
        if (line.Length() > 0)
            break;
    }
    header = line.CStr();
    // The header line is already consumed from the stream, so it is passed along separately.
    return IKVBPersistTextStream_GetComponent(stream, line.CStr(), nullptr, object.ReleaseAndGetAddressOf());
}

HRESULT SaveComponentText(IUnknown* object, std::string& text) {
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = IKVBPersistTextStream_SaveComponent(stream.Get(), object, nullptr, 0);
    STATSTG stat{};
    if (SUCCEEDED(hr))
        hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr))
        hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) {
        text.assign(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
        ULONG read = 0;
        hr = stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
        text.resize(read);
    }
    return hr;
}

LoaderReports::LoaderReports()
    : previous_(SetMessageBoxPresenter([this](const MessageBoxRequest& box) {
          // The box is answered with its default at once, so the load runs on without a user.
          texts_.push_back(box.text);
          return DefaultMessageBoxAnswer(box.type);
      })) {}

// The presenter set by the constructor holds this object's address, so it must be replaced before
// texts_ goes.
LoaderReports::~LoaderReports() {
    SetMessageBoxPresenter(std::move(previous_));
}

} // namespace vlm::host
