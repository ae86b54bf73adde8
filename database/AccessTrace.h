// The Database Access trace: the file the setting "DatabaseAccessFile" names, appended record by
// record under one process-wide lock; nothing at all when the setting is empty.
#pragma once

#include <string>

class KVBAccessTrace {
public:
    KVBAccessTrace();
    bool On() const { return !path_.empty(); }
    void Line(const std::string& text) const;
    void Number(const char* caption, long value) const;
    void Block(const char* caption, const std::string& name, const std::string& text) const;

private:
    std::string path_;
};
