#include "platform/ui/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex hookLock;
vlm::MessageBoxHook& Hook() {
    static vlm::MessageBoxHook hook;
    return hook;
}
} // namespace

namespace vlm {
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(hookLock);
    std::swap(Hook(), hook);
    return hook;
}

int MessageBoxDefaultAnswer(UINT type) {
    std::vector<int> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {IDOK, IDCANCEL};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {IDABORT, IDRETRY, IDIGNORE};
        break;
    case MB_YESNOCANCEL:
        buttons = {IDYES, IDNO, IDCANCEL};
        break;
    case MB_YESNO:
        buttons = {IDYES, IDNO};
        break;
    case MB_RETRYCANCEL:
        buttons = {IDRETRY, IDCANCEL};
        break;
    case MB_CANCELTRYCONTINUE:
        buttons = {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        break;
    default:
        buttons = {IDOK};
        break;
    }
    if (type & MB_HELP)
        buttons.push_back(IDHELP);
    const std::size_t n = (type & MB_DEFMASK) >> 8;
    return n < buttons.size() ? buttons[n] : buttons.front();
}
} // namespace vlm

int MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    const std::string_view text = lpText ? lpText : "";
    const std::string_view caption = lpCaption ? lpCaption : "Error";
    vlm::MessageBoxHook hook;
    {
        std::lock_guard lock(hookLock);
        hook = Hook();
    }
    if (hook)
        return hook(text, caption, uType);
    std::string line(caption);
    line += ": ";
    for (char c : text)
        line += c == '\r' || c == '\n' ? ' ' : c;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    return vlm::MessageBoxDefaultAnswer(uType);
}
