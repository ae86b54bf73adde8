#include "platform/ui/HtmlHelp.h"

#include "platform/ui/Application.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWhatsThis>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace vlm::ui {

namespace {
constexpr std::string_view kCompiledSuffix = ".chm";
constexpr std::string_view kTopicSeparator = "::";

bool ShowOnDesktop(const HelpRequest& request) {
    if (HasUser()) {
        if (request.command == HH_DISPLAY_TOPIC && request.exists &&
            QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(request.path))))
            return true;
        if (request.command != HH_DISPLAY_TOPIC && request.control && !request.text.empty()) {
            QWhatsThis::showText(request.control->mapToGlobal(request.control->rect().center()),
                                 ToQString(request.text), request.control);
            return true;
        }
    }
    if (request.command == HH_DISPLAY_TOPIC)
        std::fprintf(stderr, "HTML Help: %s %s\n", request.exists ? "not shown:" : "no page",
                     request.path.c_str());
    else
        std::fprintf(stderr, "HTML Help: %s help id %d of %s\n",
                     request.text.empty() ? "no text for" : "not shown:", request.helpId,
                     request.path.c_str());
    return false;
}

HelpViewer& Viewer() {
    static HelpViewer viewer;
    return viewer;
}

std::string Normalised(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// The control's help id from the pairs, 0 when not listed.
LONG HelpIdOf(const QWidget* control, const DWORD* pairs) {
    const int id = ControlId(control);
    for (; pairs && pairs[0] != 0; pairs += 2)
        if (static_cast<int>(pairs[0]) == id)
            return static_cast<LONG>(pairs[1]);
    return 0;
}

// The text of topic id in a popup text file: the lines after ".topic id" up to the next topic,
// without the blank lines at its end.
std::string TopicText(const std::string& path, LONG id) {
    std::ifstream in(path, std::ios::binary);
    std::string line, text;
    bool inTopic = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(".topic", 0) == 0) {
            if (inTopic)
                break;
            char* end = nullptr;
            const long number = std::strtol(line.c_str() + 6, &end, 0);
            inTopic = end != line.c_str() + 6 && number == id;
            continue;
        }
        if (inTopic)
            text += line + "\n";
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}
} // namespace

std::string ResolveHelpPath(std::string_view file) {
    const std::string path = Normalised(file);
    const std::size_t separator = path.find(kTopicSeparator);
    const std::string compiled = path.substr(0, separator);
    std::string topic =
        separator == std::string::npos ? std::string() : path.substr(separator + kTopicSeparator.size());
    while (!topic.empty() && topic.front() == '/')
        topic.erase(0, 1);
    std::filesystem::path location(compiled);
    std::string name = location.filename().string();
    if (name.size() > kCompiledSuffix.size() &&
        name.compare(name.size() - kCompiledSuffix.size(), kCompiledSuffix.size(), kCompiledSuffix) == 0)
        name.resize(name.size() - kCompiledSuffix.size());
    else if (separator == std::string::npos)
        return compiled;
    std::filesystem::path resolved = location.parent_path() / "help" / name;
    if (!topic.empty())
        resolved /= topic;
    return resolved.string();
}

bool HtmlHelpA(QWidget* caller, LPCSTR file, UINT command, DWORD_PTR data) {
    if (!file ||
        (command != HH_DISPLAY_TOPIC && command != HH_TP_HELP_WM_HELP && command != HH_TP_HELP_CONTEXTMENU))
        return false;
    HelpRequest request;
    request.command = command;
    request.path = ResolveHelpPath(file);
    std::error_code ignored;
    request.exists = std::filesystem::is_regular_file(request.path, ignored);
    if (command != HH_DISPLAY_TOPIC) {
        request.control = caller;
        request.helpId = HelpIdOf(caller, reinterpret_cast<const DWORD*>(data));
        if (request.exists && request.helpId != 0 && request.helpId != -1)
            request.text = TopicText(request.path, request.helpId);
    }
    const HelpViewer viewer = Viewer();
    return viewer ? viewer(request) : ShowOnDesktop(request);
}

HelpViewer SetHelpViewer(HelpViewer viewer) {
    return std::exchange(Viewer(), std::move(viewer));
}

} // namespace vlm::ui
