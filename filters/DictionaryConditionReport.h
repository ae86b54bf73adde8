// The report of a dictionary file that cannot be read, in four lines joined by LF:
//     Filename: <path>
//     Current directory: <the process's current directory, at most 260 bytes>
//     Error string: <the system's text of the error, "Generic Error" when it has none>
//     Error code: <the error number in signed decimal>
#pragma once

#include <string>

std::string KVBDictionaryFileErrorReport(const std::string& path, int code);
