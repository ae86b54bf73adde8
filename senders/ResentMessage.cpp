/*
 * Prepares an existing message for sending again: its text, the fields to show and the envelope.
 * KVBResendMessage starts from the message's own values and either keeps the full text unchanged
 * or parses the header, edits it through the helpers and joins it to the body again. The envelope
 * follows a replaced From or To, but a fixed sender or recipient is applied later and wins.
 * Failures that would spoil the result are thrown.
 */
#include "senders/ResentMessage.h"

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/layers/SimpleError.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/CreateInstanceOf.h"
#include "platform/win32/CodePage.h"
#include "senders/SmtpAddresses.h"
#include "vortane/HeaderCharsetInterface.h"
#include "vortane/MailboxInterface.h"
#include "vortane/MailboxesInterface.h"
#include "vortane/MessagePartInterface.h"

#include <algorithm>
#include <strings.h>

namespace resent_message {
using vlm::ThrowIfFailed;

constexpr std::string_view kNoMimeObject = "Can't create a MIME object";

// A null object or one that cannot be opened gives an empty string. The bytes are copied, so the
// result does not depend on access, which ends here.
std::string Bytes(IKVBDataObject* data) {
    CKVBDataObjectAccess access;
    if (!data || FAILED(access.Open(data)))
        return {};
    return std::string(access.View());
}

// Refused before its text is copied.
void CheckSize(IKVBDataObject* data) {
    // A message of exactly kKVBMaxResentMessage bytes still passes. An object that cannot be
    // opened is not refused here.
    CKVBDataObjectAccess access;
    if (data && SUCCEEDED(access.Open(data)) && access.View().size() > kKVBMaxResentMessage)
        ThrowSimpleError(
            ("The message is larger than " + std::to_string(kKVBMaxResentMessage) + " bytes").c_str(),
            nullptr, E_FAIL);
}

// The getter's result is not checked: a property that yields nothing becomes an empty text, not an
// error.
std::string MessageText(IKVBMessage* message, HRESULT (IKVBMessage::*getter)(BSTR*)) {
    vlm::Bstr text;
    (message->*getter)(text.ReleaseAndGetAddressOf());
    return KVBAnsiText(text);
}

std::string Header(IKVBMessage* message, const char* name) {
    vlm::Bstr value;
    message->get_Header(KVBBstrText(name).Get(), value.ReleaseAndGetAddressOf());
    return KVBAnsiText(value);
}

// The mailbox as a header value; address receives its bare address.
std::string Mailbox(const std::string& text, std::string& address) {
    const auto mailbox = vlm::CreateInstanceOf<IKVBMessageMailbox>(CLSID_KVBMessageMailbox, kNoMimeObject);
    const LONG codePage = static_cast<LONG>(GetACP());
    mailbox->put_DefaultEncoding(codePage);
    // Text that cannot be parsed throws here, and address is assigned only after Assemble has
    // succeeded too, so a failure leaves the caller's address as it was.
    ThrowIfFailed(mailbox->Parse(KVBBstrText(text).Get()));
    mailbox->put_DefaultEncoding(codePage);
    mailbox->put_Allow8BitHeaders(0);
    mailbox->put_DefaultTextEncoding(2);
    vlm::Bstr bare, assembled;
    mailbox->get_Address(bare.ReleaseAndGetAddressOf());
    ThrowIfFailed(mailbox->Assemble(assembled.ReleaseAndGetAddressOf()));
    address = KVBAnsiText(bare);
    return KVBAnsiText(assembled);
}

// The mailbox list as a header value; addresses receives the bare address of each of its mailboxes.
std::string MailboxList(const std::string& text, std::vector<std::string>& addresses) {
    const auto list = vlm::CreateInstanceOf<IKVBMessageMailboxes>(CLSID_KVBMessageMailboxes, kNoMimeObject);
    list->put_DefaultEncoding(static_cast<LONG>(GetACP()));
    ThrowIfFailed(list->Parse(KVBBstrText(text).Get()));
    list->put_DefaultEncoding(static_cast<LONG>(GetACP()));
    list->put_Allow8BitHeaders(0);
    list->put_DefaultTextEncoding(2);
    // The caller passes a list that already holds the message's own recipient, which the new ones
    // must replace.
    addresses.clear();
    LONG count = 0;
    list->get_Count(&count);
    // Runs from the last index down, so that Remove does not shift entries still to be visited.
    // With a@x, an empty piece and b@x, it stores b@x, removes the piece and stores a@x; the
    // reversal then gives a@x, b@x.
    for (LONG i = count - 1; i >= 0; --i) {
        vlm::Bstr bare;
        list->get_Address(i, bare.ReleaseAndGetAddressOf());
        // An empty piece ("a@x; ") would be written as "<>" and names no one.
        if (std::string address = KVBEnvelopeAddress(KVBAnsiText(bare)); !address.empty())
            addresses.push_back(std::move(address));
        else
            list->Remove(i);
    }
    // Taken from the last: in the list's order again.
    std::reverse(addresses.begin(), addresses.end());
    // Text made of separators alone can leave no mailbox at all; without this check the message
    // would get a To field and an envelope that name no one.
    if (addresses.empty())
        ThrowSimpleError("Invalid To parameter", nullptr, E_FAIL);
    vlm::Bstr assembled;
    ThrowIfFailed(list->Assemble(assembled.ReleaseAndGetAddressOf()));
    return KVBAnsiText(assembled);
}

std::string EncodedSubject(const std::string& subject) {
    const auto charset = vlm::CreateInstanceOf<IKVBHeaderCharset>(CLSID_KVBHeaderCharset, kNoMimeObject);
    charset->put_DefaultEncoding(static_cast<LONG>(GetACP()));
    charset->put_DefaultTextEncoding(2);
    vlm::Bstr encoded;
    charset->Assemble(KVBBstrText(subject).Get(), encoded.ReleaseAndGetAddressOf());
    const std::string text = KVBAnsiText(encoded);
    // The result of Assemble is not checked; if it yields nothing, the subject is used as it was
    // given.
    return text.empty() ? subject : text;
}

void Replace(IKVBMessageParameters* headers, const std::string& name, const std::string& value) {
    ThrowIfFailed(headers->ReplaceParamByName(KVBBstrText(name).Get(), KVBBstrText(value).Get()));
}

// Parses lines as the header of a separate part, then carries its fields over one by one, so the
// MIME parser decides where a field begins and ends.
void SetFields(IKVBMessageParameters* headers, const std::string& lines) {
    const auto part = vlm::CreateInstanceOf<IKVBMessagePart>(CLSID_KVBMessagePart, kNoMimeObject);
    ThrowIfFailed(part->Parse(KVBBstrText(lines).Get()));
    ComPtr<IKVBMessageParameters> given;
    ThrowIfFailed(part->get_Headers(given.ReleaseAndGetAddressOf()));
    LONG count = 0;
    given->get_ParamCount(&count);
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name, value;
        given->get_ParamName(i, name.ReleaseAndGetAddressOf());
        given->get_Param(i, value.ReleaseAndGetAddressOf());
        ThrowIfFailed(headers->ReplaceParamByName(name.Get(), value.Get()));
    }
}

void RemoveTransport(IKVBMessageParameters* headers) {
    headers->RemoveByName(KVBBstrText("Received").Get());
    // Names are gathered before anything is removed, because a removal inside the counting loop
    // would shift the indices and skip fields.
    std::vector<vlm::Bstr> names;
    LONG count = 0;
    headers->get_ParamCount(&count);
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr name;
        headers->get_ParamName(i, name.ReleaseAndGetAddressOf());
        const std::string text = KVBAnsiText(name);
        // Matches in either case, so "x-mailer" goes as well; a field named just "X-" stays.
        if (text.size() > 2 && strncasecmp(text.c_str(), "X-", 2) == 0)
            names.push_back(std::move(name));
    }
    // A field that occurs twice is listed twice; the results are not checked, so the repeated
    // removal cannot end the work.
    for (const vlm::Bstr& name : names)
        headers->RemoveByName(name.Get());
}
} // namespace resent_message

KVBResentMessage KVBResendMessage(IKVBMessage* message, const KVBResendSettings& settings) {
    using namespace resent_message;
    ComPtr<IKVBDataObject> full;
    ThrowIfFailed(message->get_FullMessageObject(full.ReleaseAndGetAddressOf()), "The message has no text");
    CheckSize(full.Get());

    KVBResentMessage resent;
    // These are the defaults from the message itself; the settings below overwrite them one by
    // one.
    resent.mailFrom = MessageText(message, &IKVBMessage::get_SenderEmail);
    resent.recipients.push_back(MessageText(message, &IKVBMessage::get_RecipientEmail));
    resent.from = Header(message, "From");
    resent.to = Header(message, "To");
    resent.subject = Header(message, "Subject");

    // The envelope alone changing leaves the message as it came.
    const bool rebuild = settings.replaceFrom || settings.replaceTo || settings.replaceSubject ||
                         !settings.headers.empty() || settings.removeTransport;
    // Without a header change the bytes are passed on without parsing, so nothing in them is
    // folded or encoded anew.
    if (!rebuild) {
        resent.text = Bytes(full.Get());
        resent.shown = resent.text;
    } else {
        ComPtr<IKVBDataObject> headerText, body;
        ThrowIfFailed(message->get_AllHeadersObject(headerText.ReleaseAndGetAddressOf()));
        // Unlike the header, the body may be missing: a null object becomes an empty text in
        // Bytes.
        message->get_BodyObject(body.ReleaseAndGetAddressOf());
        const auto part = vlm::CreateInstanceOf<IKVBMessagePart>(CLSID_KVBMessagePart, kNoMimeObject);
        ThrowIfFailed(part->ParseObject(headerText.Get()));
        ComPtr<IKVBMessageParameters> headers;
        ThrowIfFailed(part->get_Headers(headers.ReleaseAndGetAddressOf()));
        if (settings.replaceFrom) {
            // Mailbox also writes the bare address into mailFrom, so a new From changes the
            // envelope sender unless a fixed one is set.
            resent.from = Mailbox(settings.from, resent.mailFrom);
            Replace(headers.Get(), "From", resent.from);
        }
        if (settings.replaceTo) {
            // The envelope recipients are replaced together with the To field.
            resent.to = MailboxList(settings.to, resent.recipients);
            Replace(headers.Get(), "To", resent.to);
        }
        if (settings.replaceSubject) {
            resent.subject = EncodedSubject(settings.subject);
            Replace(headers.Get(), "Subject", resent.subject);
        }
        // Comes after the single replacements, so a field given here has the last word in the
        // header; the envelope does not follow it.
        if (!settings.headers.empty())
            SetFields(headers.Get(), settings.headers);
        if (settings.removeTransport)
            RemoveTransport(headers.Get());
        vlm::Bstr assembled;
        ThrowIfFailed(headers->Assemble(assembled.ReleaseAndGetAddressOf()));
        resent.shown = Bytes(body.Get());
        // The added "\r\n" is the empty line that separates the header from the body.
        resent.text = KVBAnsiText(assembled) + "\r\n" + resent.shown;
    }
    // Applied after the header work, so that a fixed address overrides one taken from a replaced
    // From or To.
    if (settings.fixedSender)
        resent.mailFrom = settings.sender;
    if (settings.fixedRecipient)
        resent.recipients.assign(1, settings.recipient);
    resent.mailFrom = KVBEnvelopeAddress(resent.mailFrom);
    for (std::string& recipient : resent.recipients)
        recipient = KVBEnvelopeAddress(recipient);
    // Counted before the copies are appended: with two recipients and one copy it is 2, and
    // recipients[2] is the copy. Appending first would lose the boundary between them.
    resent.mainRecipients = resent.recipients.size();
    resent.recipients.insert(resent.recipients.end(), settings.copies.begin(), settings.copies.end());
    return resent;
}
