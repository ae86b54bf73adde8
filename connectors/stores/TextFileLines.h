// Reads a message file line by line: a line ends at LF and a CR right before the LF is dropped.
// Every other byte is text, 0x1A and NUL included, so nothing after one is lost. Lines have no length
// limit; SkipLine measures one without holding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CKVBTextFileLines {
public:
    // The size of each read from the file; lines may be longer.
    static constexpr std::size_t kReadSize = 65536;

    // Opens path for reading; Error() tells why it failed.
    explicit CKVBTextFileLines(const std::string& path);
    // Reads the open descriptor fd from where it stands, and closes it at the end.
    explicit CKVBTextFileLines(int fd) : fd_(fd) {}
    ~CKVBTextFileLines();
    CKVBTextFileLines(const CKVBTextFileLines&) = delete;
    CKVBTextFileLines& operator=(const CKVBTextFileLines&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The system's error number of the failed open or read; 0 while none failed.
    int Error() const { return error_; }
    // The next line without its end; false at the end of the text or after a read error.
    bool Next(std::string& line);
    // As Next, giving only the line's length without its end.
    bool SkipLine(std::uint64_t& length);

private:
    bool Fill();
    // Passes the pieces of the next line to line (when given) and counts them in length.
    bool Read(std::string* line, std::uint64_t& length);

    int fd_ = -1;
    int error_ = 0;
    bool ended_ = false;
    std::string buffer_;
    std::size_t position_ = 0;
};
