/*
 * Formats the Message-ID and Date values from a given time, with thin "Now" variants that collect
 * the clock, tick count, random number and host name. The formatting functions read no system
 * state, so equal arguments give equal text.
 */
#include "senders/MessageStamp.h"

#include "platform/win32/CrtRand.h"
#include "platform/win32/Time.h"

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace message_stamp {
std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
} // namespace message_stamp

std::string KVBMessageId(const std::tm& local, unsigned tick, unsigned random, const std::string& host) {
    const unsigned moment =
        (((((local.tm_mon + 1) * 31u + local.tm_mday) * 12u + local.tm_hour) * 60u + local.tm_min) * 60u +
         local.tm_sec) *
            16u +
        (tick & 0xF);
    char text[64];
    // The low four bits of tick are already in moment, so only the rest goes here: tick 0x12345
    // gives 5 there and "1234" here.
    std::snprintf(text, sizeof text, "<%04i%08x.%04x%04x@", local.tm_year + 1900, moment, random & 0xFFFF,
                  (tick >> 4) % 0xFFFF);
    return text + (host.empty() ? std::string("vlm") : host) + ">";
}

std::string KVBMessageDate(const std::tm& local, long offsetSeconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The sign is dropped first so that neither part turns negative: -12600 seconds become 210
    // minutes, printed as "-0330".
    const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %4d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                  local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, offsetSeconds >= 0 ? '+' : '-', minutes / 60, minutes % 60);
    return text;
}

std::string KVBMessageIdNow() {
    char host[HOST_NAME_MAX + 1] = {};
    // The size passed leaves the last byte zero, so a truncated name still ends. On failure the
    // name is empty and KVBMessageId uses "vlm".
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return KVBMessageId(message_stamp::LocalNow(), GetTickCount(), static_cast<unsigned>(vlm::CrtRand()),
                        host);
}

std::string KVBMessageDateNow() {
    // Time and offset come from one reading, so they agree even around a daylight saving change.
    const std::tm local = message_stamp::LocalNow();
    return KVBMessageDate(local, local.tm_gmtoff);
}
