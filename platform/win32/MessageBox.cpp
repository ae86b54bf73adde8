#include "platform/win32/MessageBox.h"

#include "platform/win32/CodePage.h"

#include <cstdio>
#include <mutex>
#include <span>

namespace vlm {
namespace {
std::mutex presenterLock;

MessageBoxPresenter& Presenter() {
    static MessageBoxPresenter presenter;
    return presenter;
}

std::span<const int> Buttons(UINT type) {
    static constexpr int ok[] = {IDOK};
    static constexpr int okCancel[] = {IDOK, IDCANCEL};
    static constexpr int abortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
    static constexpr int yesNoCancel[] = {IDYES, IDNO, IDCANCEL};
    static constexpr int yesNo[] = {IDYES, IDNO};
    static constexpr int retryCancel[] = {IDRETRY, IDCANCEL};
    static constexpr int cancelTryContinue[] = {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return okCancel;
    case MB_ABORTRETRYIGNORE:
        return abortRetryIgnore;
    case MB_YESNOCANCEL:
        return yesNoCancel;
    case MB_YESNO:
        return yesNo;
    case MB_RETRYCANCEL:
        return retryCancel;
    case MB_CANCELTRYCONTINUE:
        return cancelTryContinue;
    default:
        return ok;
    }
}

int Present(MessageBoxRequest request) {
    MessageBoxPresenter presenter;
    {
        std::lock_guard guard(presenterLock);
        presenter = Presenter();
    }
    if (presenter)
        return presenter(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return DefaultMessageBoxAnswer(request.type);
}
} // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard guard(presenterLock);
    std::swap(Presenter(), presenter);
    return presenter;
}

int DefaultMessageBoxAnswer(UINT type) {
    const std::span<const int> buttons = Buttons(type);
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons[0];
}
} // namespace vlm

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    return vlm::Present({text ? text : "", caption ? caption : "Error", type});
}

int MessageBoxW(HWND, LPCOLESTR text, LPCOLESTR caption, UINT type) {
    const std::u16string_view wideText = text ? std::u16string_view(text) : std::u16string_view();
    const std::u16string_view wideCaption =
        caption ? std::u16string_view(caption) : std::u16string_view(u"Error");
    return vlm::Present({vlm::WideToAnsi(wideText), vlm::WideToAnsi(wideCaption), type});
}
