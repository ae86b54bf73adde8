// The Message-ID and Date fields a composed message gets when its custom headers bring none.
#pragma once

#include <ctime>
#include <string>

// "<" year (4 digits), the moment within the year as ((((month * 31 + day) * 12 + hour) * 60 + minute)
// * 60 + second) * 16 plus the low four bits of tick (8 hex digits), ".", random (4 hex digits), tick
// / 16 modulo 0xFFFF (4 hex digits), "@", host (or "vlm" when empty) ">". local is the local time.
std::string KVBMessageId(const std::tm& local, unsigned tick, unsigned random, const std::string& host);

// RFC 5322 date of the local time with its offset from UTC (daylight saving included; UTC itself as
// "+0000", since "-0000" says the zone is unknown), English names:
// "Tue, 5 Mar 2024 14:03:09 +0100".
std::string KVBMessageDate(const std::tm& local, long offsetSeconds);

// Both for the current moment: the local time, the system's tick count and host name, the random part
// drawn from the process's seeded generator (two processes started in the same second draw apart).
std::string KVBMessageIdNow();
std::string KVBMessageDateNow();
