// zSerial: the base of objects that save themselves to a byte stream and load themselves back.
#pragma once

#include <istream>
#include <ostream>

class zSerial {
public:
    virtual ~zSerial() = default;
    // 1 on success, 0 on failure; the base has nothing to write or read.
    virtual int Save(std::ostream*) { return 1; }
    virtual int Load(std::istream*) { return 1; }
};
