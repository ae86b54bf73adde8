// Reads a file line by line as the C runtime's text mode does: a line ends at LF, a CR right before
// the LF is dropped, and a byte 0x1A ends the file. Lines have no length limit.
#pragma once

#include <cstddef>
#include <string>

class CKVBTextFileLines {
public:
    // The size of each read from the file; lines may be longer.
    static constexpr std::size_t kReadSize = 65536;

    // Opens path for reading; Error() tells why it failed.
    explicit CKVBTextFileLines(const std::string& path);
    ~CKVBTextFileLines();
    CKVBTextFileLines(const CKVBTextFileLines&) = delete;
    CKVBTextFileLines& operator=(const CKVBTextFileLines&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The system's error number of the failed open or read; 0 while none failed.
    int Error() const { return error_; }
    // The next line without its end; false at the end of the text or after a read error.
    bool Next(std::string& line);

private:
    bool Fill();

    int fd_ = -1;
    int error_ = 0;
    bool ended_ = false;
    std::string buffer_;
    std::size_t position_ = 0;
};
