/*
 * Turns parsed IMAP answers into plain values. IMAPDataLines picks the lines filed under a tag,
 * and IMAPUidValidity searches the "OK" ones among them for the code that carries the folder's
 * number. That number then goes into IMAPMessageId, where 0 selects the shorter id.
 */
#include "connectors/imap/IMAPResponseLines.h"

#include "connectors/imap/IMAPText.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/persistence/NameCrc32.h"

#include <charconv>
#include <cstdio>

std::vector<IMAPResponseItem*> IMAPDataLines(const IMAPConnector& engine, const std::string& tag,
                                             std::string_view keyword) {
    const auto lines = engine.Lines(tag);
    std::vector<IMAPResponseItem*> data;
    // Stops before the last line, the completion line; i + 1 keeps an empty list from wrapping the
    // bound, as size() - 1 would.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (keyword.empty() || vlm::EqualsNoCase(lines[i]->keyword, keyword))
            data.push_back(lines[i].get());
    return data;
}

std::string IMAPItemText(const IMAPResponseItem& item) {
    if (!item.data)
        return item.value;
    CKVBDataObjectAccess access;
    // A failed open reads like an empty literal to the caller.
    if (FAILED(access.Open(item.data.Get())))
        return {};
    return std::string(access.View());
}

DWORD IMAPUidValidity(const IMAPConnector& engine, const std::string& selectionTag) {
    constexpr std::string_view kCode = "[UIDVALIDITY ";
    for (const IMAPResponseItem* line : IMAPDataLines(engine, selectionTag, "OK")) {
        if (line->text.size() < kCode.size() || !vlm::EqualsNoCase(line->text.substr(0, kCode.size()), kCode))
            continue;
        const char* from = line->text.data() + kCode.size();
        const char* end = line->text.data() + line->text.size();
        DWORD validity = 0;
        const auto [at, error] = std::from_chars(from, end, validity);
        // The digits must end at "]": "[UIDVALIDITY 42] ok" gives 42, while "[UIDVALIDITY 42" or a
        // number past 32 bits is passed over and the next OK line tried.
        if (error == std::errc() && at != from && at < end && *at == ']')
            return validity;
    }
    return 0;
}

std::string IMAPMessageId(const std::string& folder, DWORD uidValidity, DWORD uid) {
    const auto crc = static_cast<unsigned>(KVBNameCRC32(folder.c_str()));
    // The longest id takes 7 + 10 + 1 + 10 + 1 + 10 = 39 characters and the NUL, so it is never
    // cut.
    char text[48];
    if (uidValidity)
        std::snprintf(text, sizeof text, "VLM109:%u:%u:%u", crc, static_cast<unsigned>(uidValidity),
                      static_cast<unsigned>(uid));
    else
        std::snprintf(text, sizeof text, "VLM109:%u:%u", crc, static_cast<unsigned>(uid));
    return text;
}
