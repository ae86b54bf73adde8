// How the Attachments Writer names what it writes: the attachment's own name made safe to join to a
// folder, split into stem and extension, and the date, time and random parts its settings add. The
// sheet's sample is composed by the same functions.
#pragma once

#include "platform/win32/Nls.h"

#include <cstddef>
#include <string>
#include <string_view>

// What a name that reduces to nothing (empty, only dots, ending in a separator) becomes.
inline constexpr std::string_view kKVBAttachmentFallbackName = "attachment";
// Names come from mail: a longer one is cut so that, with the parts the writer adds, it still fits one
// path component (255 bytes on the usual file systems).
inline constexpr std::size_t kKVBMaxAttachmentNameBytes = 200;
// An extension longer than this is no extension a program reads: a cut name keeps only shorter ones.
inline constexpr std::size_t kKVBMaxKeptExtensionBytes = 32;
// The longest random identifier, as the sheet allows: a stored length beyond it would grow every name.
inline constexpr long kKVBMaxRandomIdLength = 255;
// The result buffer of a date or time picture, as the system's formatting calls are given.
inline constexpr int kKVBPictureResultSize = 1024;

// The name as one path component inside the folder it is joined to: its last component at "/" or "\";
// control bytes and ":" replaced by "_"; empty or dots only gives kKVBAttachmentFallbackName; longer
// than kKVBMaxAttachmentNameBytes cut in its stem (at a character's start), keeping a short extension.
std::string KVBSafeAttachmentName(std::string_view name);

// The name split at its last ".": the stem before it, the extension from it ("archive.tar" and ".gz";
// "" and ".profile"); a name without "." is all stem.
struct KVBAttachmentNameParts {
    std::string stem;
    std::string extension;
};
KVBAttachmentNameParts KVBSplitAttachmentName(const std::string& name);

// The date or time of time by a picture of the system's formatting (system default locale); empty when
// the picture cannot be formatted.
std::string KVBFormatDatePicture(const SYSTEMTIME& time, const std::string& picture);
std::string KVBFormatTimePicture(const SYSTEMTIME& time, const std::string& picture);

// One group of naming settings: a sub-directory's or a file name's.
struct KVBNameAdditions {
    bool addDate = false;
    std::string datePicture;
    bool addTime = false;
    std::string timePicture;
    bool addId = false;
    long idLength = 0;

    // The date, then the time, as checked.
    std::string DateAndTime(const SYSTEMTIME& time) const;
    // Whether an identifier is added: checked and a length above 0.
    bool WantsId() const { return addId && idLength > 0; }
    // idLength bounded to 0 .. kKVBMaxRandomIdLength.
    int IdLength() const;
};

// " (n)" before the extension of a file name composed as stem + extension: what the n-th repeat of a
// path within one run is written as.
std::string KVBNumberedName(const std::string& stem, const std::string& extension, int number);
