// The memory streams the host's component-text files are loaded from and saved to, and the loader's
// reports taken while it reads one.
#pragma once

#include "platform/com/Stream.h"
#include "platform/win32/MessageBox.h"

#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

// A memory stream that holds text, at its start; null when it cannot be made.
ComPtr<IStream> StreamOver(std::string_view text);

// Makes the component whose block starts at the stream's position: header is set to the block's
// header, the first line that is not blank. The reader's failure as it gives it.
HRESULT GetComponentAt(IStream* stream, std::string& header, ComPtr<IUnknown>& object);

// The component text of object with its block at indent 0, as a file holds it.
HRESULT SaveComponentText(IUnknown* object, std::string& text);

// While it lives, the message boxes of this process are taken instead of shown: the loader's way of
// saying that something did not load.
class LoaderReports {
public:
    LoaderReports();
    ~LoaderReports();
    LoaderReports(const LoaderReports&) = delete;
    LoaderReports& operator=(const LoaderReports&) = delete;

    const std::vector<std::string>& Texts() const { return texts_; }

private:
    std::vector<std::string> texts_;
    MessageBoxPresenter previous_;
};

} // namespace vlm::host
