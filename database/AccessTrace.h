// The Database Access trace: the file the setting "DatabaseAccessFile" names, appended record by
// record under one process-wide lock; nothing at all when the setting is empty.
#pragma once

#include <string>
#include <string_view>

class KVBAccessTrace {
public:
    KVBAccessTrace();
    bool On() const { return !path_.empty(); }
    // Views, so that a run whose trace is off makes no text of the literals it passes.
    void Line(std::string_view text) const;
    void Number(const char* caption, long value) const;
    void Block(const char* caption, std::string_view name, std::string_view text) const;

private:
    std::string path_;
};
