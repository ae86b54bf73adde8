// Delivering a NotePager note: the file written under a fresh temporary name in the temporary folder,
// then moved into the polling directory under the same name.
//
// Names are "not", four upper-case hexadecimal digits and ".TMP.asc", as the platform's temporary names
// with the paging program's extension. The temporary file is created exclusively, and a name that
// already waits in the polling directory is passed over, so two notes never overwrite each other:
// numbering starts at the low 16 bits of start and tries each of the 65536 numbers at most once. A
// polling directory given with a trailing "\" or "/" gives the same target as one without.
#pragma once

#include <string>
#include <string_view>

struct KVBNoteDelivery {
    enum class Outcome { Delivered, FileFailed, MoveFailed };
    Outcome outcome = Outcome::MoveFailed;
    // The file a FileFailed outcome names, with its errno; the target of a delivered note, or of one
    // that could not be moved (with its errno).
    std::string file;
    int error = 0;
};

// The note's bytes: recipient, CR LF, sender, CR LF, message (no line end after it).
std::string KVBNoteText(std::string_view recipient, std::string_view sender, std::string_view message);

// Writes note into tempFolder (readable by its owner only) and moves it into pollingDirectory. A note
// that cannot be moved (a missing directory, say) is removed from the temporary folder.
KVBNoteDelivery KVBDeliverNote(const std::string& tempFolder, const std::string& pollingDirectory,
                               std::string_view note, unsigned start);
