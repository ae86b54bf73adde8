#include "connectors/imap/IMAPResponseLines.h"

#include "connectors/imap/IMAPText.h"
#include "framework/interfaces/DataObjectAccess.h"

std::vector<IMAPResponseItem*> IMAPDataLines(const IMAPConnector& engine, const std::string& tag,
                                             std::string_view keyword) {
    const auto lines = engine.Lines(tag);
    std::vector<IMAPResponseItem*> data;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (keyword.empty() || vlm::EqualsNoCase(lines[i]->keyword, keyword))
            data.push_back(lines[i].get());
    return data;
}

std::string IMAPItemText(const IMAPResponseItem& item) {
    if (!item.data)
        return item.value;
    CKVBDataObjectAccess access;
    if (FAILED(access.Open(item.data.Get())))
        return {};
    return std::string(access.View());
}
