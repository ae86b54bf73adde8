// CKVBMessageMailboxes: an address list kept as parallel lists of display names and addresses; each
// entry is read and written by a fresh CKVBMessageMailbox given the list's settings.
//
// Reading splits the text into items at "," and ";" outside quoted strings, comments and "<...>",
// and reads each item as one mailbox. Line breaks are folding: an item may run over several lines.
// Two separators in a row, or a separator followed only by blanks at the end, give an entry with an
// empty name and address. A ":" outside those pieces starts a group: its name is no mailbox, its
// members are read as entries, and the ";" that ends it adds no entry of its own, so an empty group
// ("undisclosed-recipients:;") adds none and a "," right after a group separates only.
//
// Parse splits the text at once but reads an entry only when it is first asked for, with the settings
// the list had at the Parse (the header list they name is read as it is then): a rule wants the first mailbox
// of a long To list, and reading a mailbox (its display name's decoding) costs far more than finding where it
// ends. An entry's address is read without decoding its display name, which is decoded when the name or the
// whole entry is first asked for: a rule testing the address never pays for the name.
//
// Writing joins the entries' mailbox texts with "," CR LF TAB.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/Mailbox.h"
#include "vortane/MailboxesInterface.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CKVBMessageMailboxes final
    : public vlm::ComClass<CKVBMessageMailboxes, vlm::DispatchImpl<IKVBMessageMailboxes>> {
public:
    // Whether KVBParseMailboxes reads every entry at once or each when it is first asked for.
    enum class Reading { All, OnDemand };

    // The operations throw std::bad_alloc when memory runs out.
    void KVBParseMailboxes(std::string_view text, Reading reading = Reading::All);
    std::string KVBAssembleMailboxes();
    std::size_t Size() const { return entries_.size(); }

    HRESULT get_Count(LONG* count) override;
    HRESULT Parse(BSTR text) override;
    HRESULT Assemble(BSTR* text) override;
    HRESULT get_Mailbox(LONG index, BSTR* text) override;
    HRESULT put_Mailbox(LONG index, BSTR text) override;
    HRESULT RemoveAll() override;
    HRESULT Remove(LONG index) override;
    HRESULT get_DefaultEncoding(LONG* codePage) override;
    HRESULT put_DefaultEncoding(LONG codePage) override;
    HRESULT get_DefaultTextEncoding(LONG* encoding) override;
    HRESULT put_DefaultTextEncoding(LONG encoding) override;
    HRESULT get_Allow8BitHeaders(LONG* allow) override;
    HRESULT put_Allow8BitHeaders(LONG allow) override;
    HRESULT put_Parameters(IKVBMessageParameters* parameters) override;
    HRESULT get_FullName(LONG index, BSTR* name) override;
    HRESULT put_FullName(LONG index, BSTR name) override;
    HRESULT get_Address(LONG index, BSTR* address) override;
    HRESULT put_Address(LONG index, BSTR address) override;

private:
    struct Entry {
        std::string name;
        std::string address;
        std::optional<std::string> unread; // the item's text until the entry is read
        bool nameAsWritten = false;        // the name's encoded words are still to be decoded
    };
    using EntryText = std::string Entry::*;

    ComPtr<CKVBMessageMailbox> NewMailbox(const vlm::MailboxSettings& settings) const;
    // The entry at, read first when it is not yet.
    Entry& Read(std::size_t at);
    // The entry at with its address read, its name perhaps as written.
    Entry& ReadAddress(std::size_t at);
    Entry& ReadFor(EntryText text, std::size_t at) {
        return text == &Entry::address ? ReadAddress(at) : Read(at);
    }
    HRESULT GetEntryText(EntryText text, LONG index, BSTR* out);
    HRESULT PutEntryText(EntryText text, LONG index, BSTR in);

    vlm::MailboxSettings settings_;
    vlm::MailboxSettings readSettings_; // those of the Parse that left entries unread
    std::vector<Entry> entries_;
};
