#include "output/AttachmentNaming.h"

#include <algorithm>

namespace {

bool IsAttachmentNameContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// text cut to at most bytes, never inside a character.
std::string CutAttachmentName(std::string text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    while (bytes > 0 && IsAttachmentNameContinuation(text[bytes]))
        --bytes;
    text.resize(bytes);
    return text;
}

using AttachmentPictureCall = int (*)(LCID, DWORD, const SYSTEMTIME*, LPCSTR, LPSTR, int);

std::string FormatAttachmentPicture(AttachmentPictureCall format, const SYSTEMTIME& time,
                                    const std::string& picture) {
    char text[kKVBPictureResultSize];
    const int written = format(GetSystemDefaultLCID(), 0, &time, picture.c_str(), text, sizeof text);
    return written > 0 ? std::string(text, static_cast<std::size_t>(written - 1)) : std::string();
}

} // namespace

std::string KVBSafeAttachmentName(std::string_view name) {
    const std::size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos)
        name.remove_prefix(separator + 1);
    std::string safe(name);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ':')
            c = '_';
    }
    if (safe.find_first_not_of('.') == std::string::npos)
        return std::string(kKVBAttachmentFallbackName);
    if (safe.size() <= kKVBMaxAttachmentNameBytes)
        return safe;
    KVBAttachmentNameParts parts = KVBSplitAttachmentName(safe);
    if (parts.extension.size() > kKVBMaxKeptExtensionBytes)
        parts = {safe, {}};
    return CutAttachmentName(std::move(parts.stem), kKVBMaxAttachmentNameBytes - parts.extension.size()) +
           parts.extension;
}

KVBAttachmentNameParts KVBSplitAttachmentName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string KVBFormatDatePicture(const SYSTEMTIME& time, const std::string& picture) {
    return FormatAttachmentPicture(&GetDateFormatA, time, picture);
}

std::string KVBFormatTimePicture(const SYSTEMTIME& time, const std::string& picture) {
    return FormatAttachmentPicture(&GetTimeFormatA, time, picture);
}

std::string KVBNameAdditions::DateAndTime(const SYSTEMTIME& time) const {
    std::string text;
    if (addDate)
        text += KVBFormatDatePicture(time, datePicture);
    if (addTime)
        text += KVBFormatTimePicture(time, timePicture);
    return text;
}

int KVBNameAdditions::IdLength() const {
    return static_cast<int>(std::clamp(idLength, 0L, kKVBMaxRandomIdLength));
}

std::string KVBNumberedName(const std::string& stem, const std::string& extension, int number) {
    return stem + " (" + std::to_string(number) + ")" + extension;
}
