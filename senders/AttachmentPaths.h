// The files an SMTP Sender's "Attaches" setting names: one path per line, blank lines skipped. A line
// without "*" or "?" is taken as written (a missing file or a folder fails when it is attached); a line
// with either is a wildcard pattern whose matching regular files are taken in name order, folders and
// other non-files left out. "\" separates folders as "/" does. The SMTP Sender fills the setting with
// KVBFillPathSetting (PatternLines), which makes a message's value in a line match only itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct KVBAttachmentPaths {
    std::vector<std::string> files;
    // Patterns that matched no file.
    std::vector<std::string> unmatched;
};

KVBAttachmentPaths KVBListAttachmentPaths(std::string_view attaches);
