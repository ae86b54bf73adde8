/*
 * Turns a MapiMessage into the texts a mail client sees: an identifier, a small header and the
 * header followed by the note. The address text feeds both the header and the identifier, so
 * changing how addresses are written also changes the identifiers of messages already listed. The
 * functions keep no state; only KVBSimpleMAPIUidSet remembers what it has given out.
 */
#include "connectors/stores/SimpleMAPIText.h"

#include "connectors/stores/MAPIText.h"
#include "framework/persistence/NameCrc32.h"
#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/TimeZone.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kMinutesPerDay = 24 * 60;

std::uint32_t Crc(const char* text) {
    return static_cast<std::uint32_t>(KVBNameCRC32(text));
}

// The longest result is 50 characters, 7 for the prefix, 4 times 10 digits and 3 colons, so the
// buffer cannot cut it.
std::string Uid(std::uint32_t date, std::uint32_t subject, std::uint32_t from, std::uint32_t to) {
    char text[64];
    std::snprintf(text, sizeof text, "VLM107:%u:%u:%u:%u", date, subject, from, to);
    return text;
}

// Minutes east of UTC of the local time, by the zone's rules at that instant.
int OffsetAt(SYSTEMTIME local) {
    SYSTEMTIME utc{};
    DATE localDate = 0, utcDate = 0;
    // The null zone means the zone currently set in the system. A time that cannot be converted
    // counts as offset 0 and is written as +0000.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
        !SystemTimeToVariantTime(&local, &localDate) || !SystemTimeToVariantTime(&utc, &utcDate))
        return 0;
    // The dates count in days: 09:05 local against 08:05 UTC differs by 1/24, times 1440 is 60
    // minutes. Rounding is needed because the fraction is inexact and truncation could give 59.
    return static_cast<int>(std::lround((localDate - utcDate) * kMinutesPerDay));
}

} // namespace

std::string KVBSimpleMAPIAddress(const MapiRecipDesc* recipient) {
    std::string list;
    if (recipient)
        KVBMAPIAppendAddress(recipient->lpszName ? recipient->lpszName : "",
                             recipient->lpszAddress ? recipient->lpszAddress : "", list);
    return list;
}

std::string KVBSimpleMAPIUid(const MapiMessage& message) {
    const std::string from = KVBSimpleMAPIAddress(message.lpOriginator);
    const std::string to = KVBSimpleMAPIAddress(message.nRecipCount ? message.lpRecips : nullptr);
    // The date is hashed as the library wrote it, not as formatted for the header, so a change of
    // locale or time zone does not alter the identifier.
    return Uid(Crc(message.lpszDateReceived), Crc(message.lpszSubject), Crc(from.c_str()), Crc(to.c_str()));
}

std::string KVBSimpleMAPIUidSet::Unique(const MapiMessage& message, const std::string& messageId) {
    std::string uid = KVBSimpleMAPIUid(message);
    if (given_.count(uid)) {
        const std::string from = KVBSimpleMAPIAddress(message.lpOriginator);
        const std::string to = KVBSimpleMAPIAddress(message.nRecipCount ? message.lpRecips : nullptr);
        // Starting from the message's own identifier, not from a counter, keeps the number
        // independent of how many duplicates came before, unless two numbers collide.
        std::uint32_t last = Crc((to + "\n" + messageId).c_str());
        // If the number 7 is already taken, 8 is tried next; being unsigned, the number goes from
        // its largest value on to 0.
        do
            uid = Uid(Crc(message.lpszDateReceived), Crc(message.lpszSubject), Crc(from.c_str()), last++);
        while (given_.count(uid));
    }
    given_.insert(uid);
    return uid;
}

std::string KVBSimpleMAPIFormatDate(const char* dateReceived) {
    if (!dateReceived || !*dateReceived)
        return {};
    DATE date = 0;
    SYSTEMTIME local{};
    if (FAILED(VarDateFromStr(vlm::AnsiToWide(dateReceived).c_str(), LOCALE_USER_DEFAULT, 0, &date)) ||
        !VariantTimeToSystemTime(date, &local))
        return {};
    const int offset = OffsetAt(local);
    // Sign and amount are written apart: -210 minutes gives '-', 03 and 30, whereas dividing the
    // negative value would put a second minus sign into the minutes.
    const int magnitude = offset < 0 ? -offset : offset;
    char text[64];
    // wMonth counts from 1, so January gives (1 + 11) % 12 = 0, the first name. The English names
    // come from the tables because the header's format does not follow the user's locale.
    std::snprintf(text, sizeof text, "%s, %d %s %4d %02d:%02d:%02d %c%02d%02d",
                  kDayNames[local.wDayOfWeek % 7], local.wDay, kMonthNames[(local.wMonth + 11) % 12],
                  local.wYear, local.wHour, local.wMinute, local.wSecond, offset < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return text;
}

void KVBSimpleMAPIWriteHeader(const MapiMessage& message, std::string& buffer) {
    const std::string date = KVBSimpleMAPIFormatDate(message.lpszDateReceived);
    if (!date.empty())
        KVBMAPIWriteHeaderField(buffer, "Date", date);
    KVBMAPIWriteHeaderField(buffer, "From", KVBSimpleMAPIAddress(message.lpOriginator));
    KVBMAPIWriteHeaderField(buffer, "To",
                            KVBSimpleMAPIAddress(message.nRecipCount ? message.lpRecips : nullptr));
    KVBMAPIWriteHeaderField(buffer, "Subject", message.lpszSubject ? message.lpszSubject : "");
    buffer.append("\r\n");
}

std::string KVBSimpleMAPIMessageText(const MapiMessage& message) {
    std::string text;
    KVBSimpleMAPIWriteHeader(message, text);
    // A message without a note is the header alone, ending with its empty line.
    if (message.lpszNoteText)
        KVBMAPIWriteHeaderField(text, "", message.lpszNoteText);
    return text;
}
