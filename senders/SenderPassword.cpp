/*
 * Keeps a sender's password sealed in its custom property and opens it only for as long as it is
 * needed. The two free functions convert between stored and clear text, and both the descriptor's
 * side and the page's side are built on them. They report by text, where an empty result means
 * success, so callers test for empty(). Local copies that may hold the clear password are wiped on
 * the way out, including the stored text, which can itself be clear.
 */
#include "senders/SenderPassword.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/variables/Placeholders.h"
#include "platform/com/VariantHolder.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/CodePage.h"
#include "senders/SenderText.h"

namespace sender_password {
constexpr const char* kSetting = "Password";

// Gives a null pointer for a null descriptor or one without properties, which callers must test.
ComPtr<IKVBPropertyArray> Settings(IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties;
    if (descriptor)
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return properties;
}

// The stored text; empty when it holds none.
std::string Stored(IKVBComponent* descriptor) {
    const ComPtr<IKVBPropertyArray> properties = Settings(descriptor);
    if (!properties)
        return std::string();
    // Starts as an empty string; a value of another type than VT_BSTR also counts as no password.
    vlm::Variant value(std::u16string_view(u""));
    get_CustomProperty(properties.Get(), kSetting, value.Get());
    return value.Type() == VT_BSTR ? KVBAnsiText(value.Get()->bstrVal) : std::string();
}
} // namespace sender_password

// Text that does not have the sealed form is passed through as the password itself, with no error.
std::string KVBOpenStoredPassword(std::string_view stored, std::string& password) {
    password.clear();
    if (!vlm::accounts::IsSealedPasswordText(stored)) {
        password = stored;
        return {};
    }
    return vlm::accounts::OpenPasswordText(stored, password);
}

// An empty password succeeds with an empty result, so having no password stays recognisable in the
// stored text.
std::string KVBSealPassword(std::string_view password, std::string& sealed) {
    sealed.clear();
    if (password.empty())
        return {};
    return vlm::accounts::SealPasswordText(password, sealed);
}

// Can be called repeatedly: an empty or already sealed text is left alone, so nothing gets sealed
// twice. The property is written only after sealing has succeeded.
void KVBSenderPassword::SealStored(IKVBComponent* descriptor) const {
    std::string stored = sender_password::Stored(descriptor);
    std::string sealed;
    if (!stored.empty() && !vlm::accounts::IsSealedPasswordText(stored) &&
        KVBSealPassword(stored, sealed).empty())
        if (const ComPtr<IKVBPropertyArray> properties = sender_password::Settings(descriptor)) {
            vlm::Variant value(std::u16string_view(vlm::AnsiToWide(sealed)));
            put_CustomProperty(properties.Get(), sender_password::kSetting, value.Get());
        }
    vlm::accounts::WipePassword(stored);
}

void KVBSenderPassword::CollectVariables(IKVBComponent* descriptor, KVBVariableTree& names) const {
    std::string stored = sender_password::Stored(descriptor), password;
    // The names can only be found in the opened text; when opening fails nothing is added and no
    // error is logged here.
    if (KVBOpenStoredPassword(stored, password).empty())
        KVBCollectVariables(password.c_str(), names);
    vlm::accounts::WipePassword(stored);
    vlm::accounts::WipePassword(password);
}

// The result is empty unless the whole way succeeds: read, open, fill.
std::string KVBSenderPassword::Expand(IKVBComponent* descriptor, const KVBVariableTree& variables,
                                      std::string& password) const {
    password.clear();
    std::string stored = sender_password::Stored(descriptor), opened;
    const std::string problem = KVBOpenStoredPassword(stored, opened);
    vlm::accounts::WipePassword(stored);
    if (!problem.empty())
        return "Can't open the stored password: " + problem;
    const bool fits = KVBExpandSenderText(opened, variables, KVBValueLines::Keep, password);
    vlm::accounts::WipePassword(opened);
    if (fits)
        return std::string();
    // Filling may have stopped with part of the password already written, so it is wiped before
    // the error is returned.
    vlm::accounts::WipePassword(password);
    return KVBSenderTextTooLongText("Password");
}

KVBPagePassword::~KVBPagePassword() {
    vlm::accounts::WipePassword(clear);
}

// Remembers whether opening worked, because Seal must tell an empty password from one that could
// not be shown.
void KVBPagePassword::Open() {
    vlm::accounts::WipePassword(clear);
    opened = KVBOpenStoredPassword(stored, clear).empty();
}

// There are three cases. A record that did not open, with nothing typed, is kept. One that opened
// and was then emptied by the user becomes an empty stored text. Anything typed is sealed and
// replaces the record, even one that did not open.
bool KVBPagePassword::Seal() {
    if (!opened && clear.empty())
        return true;
    std::string sealed;
    if (!KVBSealPassword(clear, sealed).empty())
        return false;
    // Assigned only after success, so a failed sealing keeps the earlier record.
    stored = std::move(sealed);
    return true;
}
