// A stand-in MAPI profile for the folder dialog's tests, written into a temporary home: profile
// "Work" with the store "Personal Folders" (system folders, hidden folders, a search folder and a
// folder three levels down) and two stores named "Mail" and "MAIL".
#pragma once

#include "framework/registration/Settings.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/MessageBox.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vlm::test {

// The stand-in's entry identifier of a path below the profile folder, as text.
inline std::string EntryIdHex(const std::string& path) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex = "00000000";
    for (const unsigned char c : path) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    return hex;
}

class MAPIStoreFixture {
public:
    enum class Stores { Written, None };
    explicit MAPIStoreFixture(Stores stores = Stores::Written) {
        previousBoxes_ = SetMessageBoxPresenter([this](const MessageBoxRequest& box) {
            boxes.push_back(box.caption + "|" + box.text);
            return IDOK;
        });
        Write("provider.txt", "DefaultProfile: Work\n");
        if (stores == Stores::Written)
            WriteStores();
    }
    MAPIStoreFixture(const MAPIStoreFixture&) = delete;
    MAPIStoreFixture& operator=(const MAPIStoreFixture&) = delete;

    void WriteStores() const {
        Write("Work/Personal/store.txt", "0x3001001E: Personal Folders\n"
                                         "0x35E20102: " +
                                             EntryIdHex("Personal/Outbox") +
                                             "\n0x35E40102: " + EntryIdHex("Personal/Sent Items") +
                                             "\n0x35E30102: " + EntryIdHex("Personal/Deleted Items") + "\n");
        std::string hidden;
        const std::pair<const char*, const char*> hiddenFolders[] = {
            {"0x36D00102", "Calendar"}, {"0x36D10102", "Contacts"},     {"0x36D20102", "Journal"},
            {"0x36D30102", "Notes"},    {"0x36D40102", "Tasks"},        {"0x36D70102", "Drafts"},
            {"0x35E50102", "Views"},    {"0x35E60102", "Common Views"}, {"0x35E70102", "Finder"},
        };
        for (const auto& [tag, name] : hiddenFolders) {
            hidden += std::string(tag) + ": " + EntryIdHex(std::string("Personal/") + name) + "\n";
            Folder(std::string("Work/Personal/") + name);
        }
        Write("Work/Personal/folder.txt", hidden);
        Folder("Work/Personal/Calendar/Birthdays");
        for (const char* name : {"Inbox", "Outbox", "Sent Items", "Deleted Items", "Archive/2026/Q4"})
            Folder(std::string("Work/Personal/") + name);
        Write("Work/Personal/Unread Mail/folder.txt", "0x36010003: 2\n");
        Write("Work/A-Mail/store.txt", "0x3001001E: Mail\n");
        Folder("Work/A-Mail/Inbox");
        Write("Work/B-Mail/store.txt", "0x3001001E: MAIL\n");
        Folder("Work/B-Mail/Inbox");
        Folder("Work/B-Mail/Orders");
    }
    ~MAPIStoreFixture() {
        SetMessageBoxPresenter(std::move(previousBoxes_));
        vlm::ReloadSettings();
    }

    const std::string& Home() const { return home_.Path(); }
    // Writes a file below $VELMORA_HOME/mapi, its folders made.
    void Write(const std::string& path, const std::string& text) const {
        const std::filesystem::path full = home_.Path() + "/mapi/" + path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << text;
    }
    void Folder(const std::string& path) const {
        std::filesystem::create_directories(home_.Path() + "/mapi/" + path);
    }
    // Turns the MAPI trace on into this file (read again by the settings).
    std::string TraceTo(const std::string& name) const {
        const std::string path = home_.Path() + "/" + name;
        vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPIFile", path);
        vlm::ReloadSettings();
        return path;
    }

    // Every message box shown, as "caption|text".
    std::vector<std::string> boxes;

private:
    vlm::testing::TempHome home_;
    MessageBoxPresenter previousBoxes_;
};

} // namespace vlm::test
