// CKVBMessageMailbox: one mailbox read from and written as header text.
//
// Reading. Blanks are skipped at the start and after every quoted string, so a quoted part and the
// word after it join without a space. A quoted string adds its text to the display name with its
// quoted pairs read; a comment is left out of the name; any other byte but CR and LF is name text
// until a "<", whose text up to ">" is the address; what follows the ">" is ignored. Both are trimmed
// of blanks. Without "<...>" the name text is the address (a bare address), its quoted strings
// keeping the quotes a local part needs ("a@b"@host stays so, "john"@host gives john@host), and a
// comment, when there is one, becomes the display name ("user@host (Full Name)"). Encoded words in the
// display name are decoded (also inside quotes, as many writers put them there), after which the mailbox
// takes over the charset object's DefaultEncoding and DefaultTextEncoding.
//
// Writing. With a display name: the name encoded by the header charset object; an encoded word is
// written bare (RFC 2047 forbids encoded words inside quoted strings), any other name as a quoted
// string with '"' and '\' escaped; then a space. Then "<", the address, ">". CR and LF never reach the
// text: each run of them in the name or the address becomes one space.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/MailboxInterface.h"

#include <string>
#include <string_view>

namespace vlm {
// The settings a mailbox hands to its header charset object; an address list gives its own to each
// mailbox it makes.
struct MailboxSettings {
    LONG defaultEncoding = 0;
    LONG defaultTextEncoding = 0;
    LONG allow8BitHeaders = 1;
    ComPtr<IKVBMessageParameters> parameters;
};
} // namespace vlm

class CKVBMessageMailbox final
    : public vlm::ComClass<CKVBMessageMailbox, vlm::DispatchImpl<IKVBMessageMailbox>> {
public:
    // The operations throw std::bad_alloc when memory runs out.
    void KVBParseMailbox(std::string_view text);
    // The reading's first step: the display name as written (encoded words not yet decoded) and the
    // address, which needs no decoding.
    static void KVBSplitMailbox(std::string_view text, std::string& name, std::string& address);
    // The reading's second step: the display name as written decoded into the mailbox's.
    void KVBDecodeFullName(std::string name);
    std::string KVBAssembleMailbox() const;

    const std::string& FullName() const { return fullName_; }
    const std::string& Address() const { return address_; }
    void SetEntry(std::string fullName, std::string address) {
        fullName_ = std::move(fullName);
        address_ = std::move(address);
    }
    void SetSettings(const vlm::MailboxSettings& settings) { settings_ = settings; }

    HRESULT Parse(BSTR text) override;
    HRESULT Assemble(BSTR* text) override;
    HRESULT get_Address(BSTR* address) override;
    HRESULT put_Address(BSTR address) override;
    HRESULT get_FullName(BSTR* name) override;
    HRESULT put_FullName(BSTR name) override;
    HRESULT get_DefaultEncoding(LONG* codePage) override;
    HRESULT put_DefaultEncoding(LONG codePage) override;
    HRESULT get_DefaultTextEncoding(LONG* encoding) override;
    HRESULT put_DefaultTextEncoding(LONG encoding) override;
    HRESULT put_Parameters(IKVBMessageParameters* parameters) override;
    HRESULT get_Allow8BitHeaders(LONG* allow) override;
    HRESULT put_Allow8BitHeaders(LONG allow) override;

private:
    vlm::MailboxSettings settings_;
    std::string fullName_;
    std::string address_;
};
