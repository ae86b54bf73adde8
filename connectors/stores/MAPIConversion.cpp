/*
 * Reads a message's header and bodies out of MAPI and hands them on as Internet mail text.
 * KVBMAPIOpenMessage turns a hex identifier into an open message and passes it to
 * KVBMAPICreateHeader, which prefers the transport headers stored with the message and otherwise
 * builds a header from the recipient table and single properties. KVBMAPIReadBodies takes the
 * finished header, adds the plain and HTML text and leaves the assembly to KVBMAPIBuildMessage;
 * KVBMAPICreateFullMessage runs both steps for a message that is already open. The library object
 * behind the helper is shared: it frees property arrays and keeps the address book between
 * messages.
 */
#include "connectors/stores/MAPIConversion.h"

#include "connectors/stores/MAPIProps.h"
#include "connectors/stores/MAPIText.h"
#include "framework/layers/SimpleError.h"
#include "framework/mapi/MAPIEntryID.h"
#include "framework/registration/Settings.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/OleDate.h"
#include "platform/win32/AsciiCase.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/TimeZone.h"
#include "vortane/HeaderCharsetInterface.h"

#include <cstdio>

namespace {

constexpr ULONG kRecipientColumns = 5;

// One property's value array, freed with the library's FreeBuffer.
class PropValue {
public:
    // The read happens in the constructor and its result is kept, so a failed read raises nothing
    // here: callers ask Present() or take the empty Text().
    PropValue(CKVBMAPILibrary& library, IMAPIProp* object, ULONG tag) : library_(library) {
        result_ = KVBMAPIGetProp(object, tag, &values_);
    }
    ~PropValue() { library_.FreeProps(values_); }
    // A copy would hold the same array, and both destructors would free it.
    PropValue(const PropValue&) = delete;
    PropValue& operator=(const PropValue&) = delete;

    HRESULT Result() const { return result_; }
    bool Present() const { return KVBMAPIPropPresent(result_, values_); }
    // Present, but too long for GetProps: only OpenProperty's stream has it.
    bool OnlyAsStream() const {
        return SUCCEEDED(result_) && values_ && PROP_TYPE(values_->ulPropTag) == PT_ERROR &&
               values_->Value.err == MAPI_E_NOT_ENOUGH_MEMORY;
    }
    // Reads the value as 8-bit text, so the tag must name a string property. A missing value gives
    // an empty string, which lets callers skip Present().
    std::string Text() const { return Present() && values_->Value.lpszA ? values_->Value.lpszA : ""; }
    // Call this only after Present() has answered true, because the pointer is dereferenced
    // without a test.
    const SPropValue& Value() const { return *values_; }

private:
    CKVBMAPILibrary& library_;
    LPSPropValue values_ = nullptr;
    HRESULT result_ = S_OK;
};

// A MAPI row marks a column without a value by the type PT_ERROR, and the union then holds an
// error code instead of a pointer, so lpszA must not be read. The text is copied and outlives the
// row set.
std::string ConvertedColumnText(const SRow& row, ULONG column) {
    if (column >= row.cValues || !row.lpProps)
        return {};
    const SPropValue& value = row.lpProps[column];
    if (PROP_TYPE(value.ulPropTag) == PT_ERROR || !value.Value.lpszA)
        return {};
    return value.Value.lpszA;
}

// ConvertedColumnText answers an empty string both for a missing column and for an empty one; this
// tells the two apart.
bool ColumnPresent(const SRow& row, ULONG column) {
    return column < row.cValues && row.lpProps && PROP_TYPE(row.lpProps[column].ulPropTag) != PT_ERROR;
}

bool IsSmtp(std::string_view type) {
    return vlm::EqualsNoCase(type, "smtp");
}

// A transport header line that starts the header: a colon before any blank.
bool StartsHeader(std::string_view line) {
    // "Subject: hi" has its colon at 7 and its blank at 8, so it starts a header. "Version 2.0: x"
    // has a blank at 7 before the colon at 11, so it does not.
    const std::size_t colon = line.find(':');
    const std::size_t blank = line.find_first_of(" \t");
    return colon != std::string_view::npos && (blank == std::string_view::npos || colon < blank);
}

// HeaderBlock splits at the line feed alone. With the carriage return left on, the line that ends
// a CRLF header block would not count as empty.
std::string_view WithoutCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The header block of the transport headers: from the first line that starts a header up to the
// empty line that ends the block (or the end of the text). Empty when no line starts one.
std::string_view HeaderBlock(std::string_view text) {
    // For "junk", "Subject: a", an empty line and "body", each ended by CRLF, first becomes 6 and
    // the empty line is met at 18. The result is the 12 characters from 6 on, line break included.
    std::size_t start = 0;
    std::size_t first = std::string_view::npos;
    // The test is "<=" so that a text ending in a line feed still yields a last empty line, which
    // closes the block there.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = WithoutCR(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // Once first is set, lines are no longer tested for a colon, so folded continuation lines,
        // which begin with a blank, stay in the block. Empty lines before it are skipped.
        if (first == std::string_view::npos && StartsHeader(line))
            first = start;
        else if (first != std::string_view::npos && line.empty())
            return text.substr(first, start - first);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

void HeaderFromTransport(std::string_view text, std::string& header) {
    MAPI_TRACE("MAPICreateHeader::Creating header from props...");
    header.clear();
    const std::string_view block = HeaderBlock(text);
    // The block goes in under an empty field name, since its lines already carry their own names.
    if (!block.empty())
        KVBMAPIWriteHeaderField(header, {}, block);
    KVBMAPIEnsureLineEnd(header);
    MAPI_TRACE("MAPICreateHeader::Header is created from props...");
}

// Every recipient, whatever its type, into one ";"-separated list.
std::string RecipientList(CKVBMAPILibrary& library, IMessage* message, const std::string& folderName) {
    ComPtr<IMAPITable> table;
    HRESULT hr = message->GetRecipientTable(0, table.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !table)
        ThrowSimpleError("GetRecipientTable::Can't read recipients from message for folder",
                         folderName.c_str(), FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
    // The order fixes the column numbers used below: 1 is the display name, 2 the address, 3 the
    // address type and 4 the SMTP address.
    SizedSPropTagArray<kRecipientColumns> columns{
        kRecipientColumns, {PR_ENTRYID, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_SMTP_ADDRESS}};
    hr = table->SetColumns(columns.Get(), 0);
    MAPI_TRACE("MAPICreateHeader::SetColumns 0x%08x", KVBMAPITraceCode(hr));
    if (FAILED(hr))
        ThrowSimpleError("SetColumns::Can't read recipients table from message for", folderName.c_str(), hr);
    ULONG count = 0;
    hr = table->GetRowCount(0, &count);
    MAPI_TRACE("MAPICreateHeader::GetRowCount returned %d rows with code 0x%08x", static_cast<int>(count),
               KVBMAPITraceCode(hr));
    if (FAILED(hr))
        ThrowSimpleError("GetRowCount::Can't read recipients table from message for", folderName.c_str(), hr);

    std::string list;
    CKVBMAPIRowSet rows(library);
    // QueryRows may hand over fewer rows than asked for, so the loop advances by what it received:
    // with a count of 120 and a first batch of 50, the next call asks for 70.
    for (ULONG done = 0; done < count;) {
        hr = table->QueryRows(static_cast<LONG>(count - done), 0, rows.Out());
        MAPI_TRACE("MAPICreateHeader::QueryRows returned %d rows with code 0x%08x",
                   static_cast<int>(rows.Count()), KVBMAPITraceCode(hr));
        if (FAILED(hr))
            ThrowSimpleError("QueryRows::Can't read recipients for message from", folderName.c_str(), hr);
        // The table can run dry before the count is reached. Without this exit done would stand
        // still and the loop would not end.
        if (rows.Count() == 0)
            break;
        for (ULONG i = 0; i < rows.Count(); ++i) {
            MAPI_TRACE("MAPICreateHeader::ProcessRecipient %d of %d", static_cast<int>(done + i),
                       static_cast<int>(count));
            const SRow& row = rows.Row(i);
            std::string address = ConvertedColumnText(row, 2);
            // An address of another type, such as an Exchange one, means nothing in an Internet
            // header, so the row's SMTP address replaces it. A row without one keeps the original
            // address.
            if (!IsSmtp(ConvertedColumnText(row, 3)) && ColumnPresent(row, 4))
                address = ConvertedColumnText(row, 4);
            KVBMAPIAppendAddress(ConvertedColumnText(row, 1), address, list);
        }
        done += rows.Count();
    }
    return list;
}

// Null means that addresses are not looked up, either by setting or because no book could be
// opened. The pointer is borrowed from the library, so callers do not release it.
IAddrBook* AddressBook(CKVBMAPILibrary& library) {
    if (vlm::Settings().flags & KVB_SETTING_MAPI_NOT_RESOLVE_SMTP)
        return nullptr;
    MAPI_TRACE("MAPICreateHeader::OpenAddressBook...");
    // The book is opened at first need and kept for later messages. A failed open is not
    // remembered, so the next message tries again.
    if (!library.AddressBook() && library.Session()) {
        ComPtr<IAddrBook> book;
        if (SUCCEEDED(
                library.Session()->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.ReleaseAndGetAddressOf())))
            library.SetAddressBook(book.Get());
    }
    return library.AddressBook();
}

// The Subject as an encoded word where it has bytes above 0x7F; false when the header charset object
// cannot be made.
bool EncodeSubject(std::string& subject) {
    ComPtr<IKVBHeaderCharset> charset;
    if (FAILED(CoCreateInstance(CLSID_KVBHeaderCharset, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(charset.ReleaseAndGetAddressOf()))) ||
        !charset)
        return false;
    charset->put_DefaultTextEncoding(2);
    // The subject was read as 8-bit text, so the system's ANSI code page is named as its encoding.
    charset->put_DefaultEncoding(static_cast<LONG>(GetACP()));
    vlm::Bstr encoded;
    charset->Assemble(KVBBstrText(subject).Get(), encoded.ReleaseAndGetAddressOf());
    // If Assemble yields no string, the subject stays as it was and the answer is still true.
    if (encoded.Get())
        subject = vlm::WideToAnsi(encoded.View());
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day last. January and February therefore
    // belong to the year before: 2025-01-05 is handled as a day in month 10 of 2024.
    year -= month <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. The branch makes the
    // division round down for negative years too.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // With m counted from March, (153 * m + 2) / 5 is the number of days before that month: 0, 31,
    // 61, 92 for March to June. Adding -3 to the unsigned month wraps round to the right value.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date gives era 4
    // (584388 days) plus day 135080 of the era, which makes 0 after the subtraction.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The fields are counted as they stand, without regard to a zone, so the difference between a UTC
// and a local time is the zone offset.
int64_t SecondsOf(const SYSTEMTIME& time) {
    return DaysFromCivil(time.wYear, time.wMonth, time.wDay) * 86400 + time.wHour * 3600 + time.wMinute * 60 +
           time.wSecond;
}

// The UTC calendar time of a file time (100 ns steps since 1601-01-01).
SYSTEMTIME SystemTimeOf(const FILETIME& time) {
    // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 is
    // undefined.
    const uint64_t ticks = static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    constexpr int64_t kDays1601To1970 = 134774;
    const int64_t seconds = static_cast<int64_t>(ticks / 10000000);
    const int64_t days = seconds / 86400 - kDays1601To1970;
    const int64_t inDay = seconds % 86400;
    // The civil date of a day count (the inverse of DaysFromCivil).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    // The leap days are taken out before dividing by 365. Day 1460, the last of the era's fourth
    // year, gives 1459 / 365 = 3; without the correction it would fall into the next year.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March, so 0 is March and 10 is January. The lines below turn it back
    // into a calendar month and move January and February into the following year.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
    SYSTEMTIME utc{};
    utc.wYear = static_cast<WORD>(year);
    utc.wMonth = static_cast<WORD>(month);
    utc.wDay = static_cast<WORD>(day);
    // Adding 11 keeps the index from going negative before 1970: day 0 gives 4 (Thursday) and day
    // -1 gives 10 % 7 = 3 (Wednesday).
    utc.wDayOfWeek = static_cast<WORD>((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    utc.wHour = static_cast<WORD>(inDay / 3600);
    utc.wMinute = static_cast<WORD>(inDay / 60 % 60);
    utc.wSecond = static_cast<WORD>(inDay % 60);
    utc.wMilliseconds = static_cast<WORD>(ticks / 10000 % 1000);
    return utc;
}

} // namespace

std::string KVBMAPIFormatDate(const FILETIME& utc) {
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const SYSTEMTIME universal = SystemTimeOf(utc);
    SYSTEMTIME local{};
    // The null zone argument stands for the system's current time zone. The month is checked
    // because it indexes kMonths below.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) || local.wMonth < 1 ||
        local.wMonth > 12)
        return {};
    // Seconds west of UTC at that instant, daylight saving included.
    const int64_t bias = SecondsOf(universal) - SecondsOf(local);
    const int64_t size = bias < 0 ? -bias : bias;
    // The weekday must come from the local date, which can differ from the UTC one. 2025-01-05 is
    // day 20093: the remainder 3 plus 11 is 14, so the index is 0, "Sun".
    const int64_t localDays = DaysFromCivil(local.wYear, local.wMonth, local.wDay);
    char text[64];
    // West of UTC the bias is positive but the written sign is minus: 14:03:07 UTC against
    // 09:03:07 local is 18000 seconds, "-0500". A zone five and a half hours ahead has -19800 and
    // gives "+0530".
    std::snprintf(text, sizeof text, "%s, %d %s %4d %02d:%02d:%02d %c%02d%02d",
                  kWeekdays[(localDays % 7 + 11) % 7], local.wDay, kMonths[local.wMonth - 1], local.wYear,
                  local.wHour, local.wMinute, local.wSecond, bias >= 0 ? '-' : '+',
                  static_cast<int>(size / 3600 % 24), static_cast<int>(size / 60 % 60));
    return text;
}

void KVBMAPIResolveSMTP(CKVBMAPIHelperImpl& helper, IMessage* message, IAddrBook* addressBook,
                        std::string_view addressType, std::string& address) {
    if (!addressBook || IsSmtp(addressType))
        return;
    // This must live until OpenEntry has returned, because the identifier passed there points into
    // its array.
    PropValue entry(*helper.library, message, PR_SENT_REPRESENTING_ENTRYID);
    if (!entry.Present())
        return;
    ULONG type = 0;
    IUnknown* opened = nullptr;
    const SBinary& id = entry.Value().Value.bin;
    if (FAILED(addressBook->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMailUser,
                                      MAPI_BEST_ACCESS, &type, &opened)) ||
        !opened)
        return;
    // The object comes back through the interface of its own type: only a mail user is read.
    ComPtr<IUnknown> held;
    // Taking over the reference before the type test lets the early return release the object.
    held.Attach(opened);
    if (type != MAPI_MAILUSER)
        return;
    PropValue smtp(*helper.library, reinterpret_cast<IMailUser*>(opened), PR_SMTP_ADDRESS);
    if (smtp.Present())
        address = smtp.Text();
}

void KVBMAPICreateHeader(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& folderName,
                         std::string& header) {
    CKVBMAPILibrary& library = *helper.library;
    {
        PropValue transport(library, message, PR_TRANSPORT_MESSAGE_HEADERS);
        MAPI_TRACE("MAPICreateHeader::MAPIGetProp 0x%08x", KVBMAPITraceCode(transport.Result()));
        if (transport.Present()) {
            HeaderFromTransport(transport.Text(), header);
            return;
        }
        // Long transport headers are not lost: they are read through the property's stream.
        std::string text;
        // If the stream cannot be read or is empty, control falls through and the header is built
        // from the properties.
        if (transport.OnlyAsStream() &&
            SUCCEEDED(KVBMAPIReadProp(library, message, PR_TRANSPORT_MESSAGE_HEADERS, text)) &&
            !text.empty()) {
            HeaderFromTransport(text, header);
            return;
        }
    }
    MAPI_TRACE("MAPICreateHeader::Creating Header from Fields...");
    // The recipients come first because reading them can raise, and header has not been touched at
    // this point.
    const std::string to = RecipientList(library, message, folderName);

    MAPI_TRACE("MAPICreateHeader::QueryFields...");
    // None of these reads raises. A missing property simply gives an empty text further down.
    PropValue delivery(library, message, PR_MESSAGE_DELIVERY_TIME);
    PropValue sentName(library, message, PR_SENT_REPRESENTING_NAME);
    PropValue sentAddress(library, message, PR_SENT_REPRESENTING_EMAIL_ADDRESS);
    PropValue sentType(library, message, PR_SENT_REPRESENTING_ADDRTYPE);
    PropValue senderName(library, message, PR_SENDER_NAME);
    PropValue senderAddress(library, message, PR_SENDER_EMAIL_ADDRESS);
    PropValue senderType(library, message, PR_SENDER_ADDRTYPE);
    PropValue subjectValue(library, message, PR_SUBJECT);

    IAddrBook* book = AddressBook(library);

    std::string from;
    std::string address = sentAddress.Text();
    if (book) {
        MAPI_TRACE("MAPICreateHeader::Resolving sent email...");
        KVBMAPIResolveSMTP(helper, message, book, sentType.Text(), address);
    }
    MAPI_TRACE("MAPICreateHeader::Making sent email...");
    KVBMAPIAppendAddress(sentName.Text(), address, from);

    std::string sender;
    // The variable is reused, so it has to be set again; otherwise the address from the From line
    // would carry over to Sender.
    address = senderAddress.Text();
    if (book) {
        MAPI_TRACE("MAPICreateHeader::Resolving sender email...");
        KVBMAPIResolveSMTP(helper, message, book, senderType.Text(), address);
    }
    MAPI_TRACE("MAPICreateHeader::Making sender email...");
    KVBMAPIAppendAddress(senderName.Text(), address, sender);

    // Without a delivery time the message gets no Date line rather than an invented one.
    std::string date;
    if (delivery.Present()) {
        MAPI_TRACE("MAPICreateHeader::Converting date...");
        date = KVBMAPIFormatDate(delivery.Value().Value.ft);
    }

    std::string subject = subjectValue.Text();
    if (subjectValue.Present()) {
        MAPI_TRACE("MAPICreateHeader::Decoding subject...");
        if (!EncodeSubject(subject))
            return;
    }

    header.clear();
    // Date and Sender are left out when empty, while From, To and Subject are written even without
    // a value.
    if (!date.empty())
        KVBMAPIWriteHeaderField(header, "Date", date);
    KVBMAPIWriteHeaderField(header, "From", from);
    if (!sender.empty())
        KVBMAPIWriteHeaderField(header, "Sender", sender);
    KVBMAPIWriteHeaderField(header, "To", to);
    KVBMAPIWriteHeaderField(header, "Subject", subject);
    KVBMAPIWriteHeaderField(header, "MIME-Version", "1.0");
    // No charset is named here, so KVBMAPIBuildMessage falls back to the helper's code page for
    // the bodies.
    KVBMAPIWriteHeaderField(header, "Content-Type", "text/plain");
    header.append("\r\n");
    MAPI_TRACE("MAPICreateHeader::Header is created from fields");
}

void KVBMAPIOpenMessage(CKVBMAPIHelperImpl& helper, const char* hexId, IMAPIFolder* folder,
                        const std::string& folderName, std::string& header, IMessage** message) {
    // Cleared first, so a caller finds null if anything below raises.
    if (message)
        *message = nullptr;
    CKVBMAPIEntryID entry = CKVBMAPIEntryID::FromHexText(hexId);
    ULONG type = 0;
    IUnknown* opened = nullptr;
    HRESULT hr =
        folder ? folder->OpenEntry(entry.Size(), entry.Id(), &IID_IMessage, MAPI_BEST_ACCESS, &type, &opened)
               : MAPI_E_INVALID_OBJECT;
    MAPI_TRACE("MAPICreateHeader::Folder::OpenEntry 0x%08x", KVBMAPITraceCode(hr));
    ComPtr<IUnknown> held;
    // held owns the reference from here on and releases it when a check below raises.
    held.Attach(opened);
    // An identifier of another kind of object must not be used as a message.
    if (SUCCEEDED(hr) && (!opened || type != MAPI_MESSAGE))
        hr = MAPI_E_INVALID_OBJECT;
    if (FAILED(hr))
        ThrowSimpleError("OpenEntry::Can't read message from folder", folderName.c_str(), hr);
    // The cast relies on the type check above. openedMessage needs a reference of its own, because
    // held gives up the one from OpenEntry on return.
    ComPtr<IMessage> openedMessage(reinterpret_cast<IMessage*>(opened));
    KVBMAPICreateHeader(helper, openedMessage.Get(), folderName, header);
    // The message is handed over after the header has succeeded. Detach passes the reference on,
    // and the caller must release it.
    if (message)
        *message = openedMessage.Detach();
}

HRESULT KVBMAPIReadBodies(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& header,
                          IKVBMessageAttachments* attachments, IKVBDataObject** text) {
    std::string plain;
    std::string html;
    // A body that fails to read is dropped whole, so no remainder of it reaches the assembly. The
    // same holds for the HTML text below.
    if (FAILED(KVBMAPIReadProp(*helper.library, message, PR_BODY, plain)))
        plain.clear();
    if (FAILED(KVBMAPIReadProp(*helper.library, message, PR_BODY_HTML, html)))
        html.clear();
    return KVBMAPIBuildMessage(helper, header, plain, html, attachments, text);
}

// Errors raised while the header is made pass through to the caller, and in that case *text is not
// written.
HRESULT KVBMAPICreateFullMessage(CKVBMAPIHelperImpl& helper, IMessage* message, const std::string& folderName,
                                 IKVBMessageAttachments* attachments, IKVBDataObject** text) {
    std::string header;
    KVBMAPICreateHeader(helper, message, folderName, header);
    return KVBMAPIReadBodies(helper, message, header, attachments, text);
}
