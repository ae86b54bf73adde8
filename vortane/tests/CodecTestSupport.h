// Shared by the codec tests: guarded destination buffers, seeded random inputs and Python's codecs
// (base64, quopri, binascii) as an independent oracle.
#pragma once

#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::test {

// A destination of `capacity` bytes followed by guard bytes that no codec may touch.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t capacity);
    std::span<char> Destination() { return {bytes_.data(), capacity_}; }
    std::string Text(std::size_t count) const { return bytes_.substr(0, count); }
    // The bytes of the destination that changed, up to the last one that did.
    std::string Written() const;
    bool GuardIntact() const;

private:
    std::size_t capacity_;
    std::string bytes_;
};

// `count` inputs of 0 to maxLength bytes: every byte value alike when `pieces` is empty, otherwise a
// run of the given pieces (to meet line starts, blanks and breaks more often than chance would).
std::vector<std::string> RandomInputs(unsigned seed, std::size_t count, std::size_t maxLength,
                                      const std::vector<std::string>& pieces = {});

// Runs every Python expression over each case in one python3 process. A case is a list of byte strings,
// seen by the expressions as d[0], d[1], ...; result[i][k] is expression k's bytes for case i.
// The modules base64, binascii and quopri are imported.
std::vector<std::vector<std::string>> RunPython(const std::vector<std::string>& expressions,
                                                const std::vector<std::vector<std::string>>& cases);

// An expression for RunPython that runs d[0] as a module's source and then evaluates the Python
// expression given as a literal (for instance "'f(d[1])'") among the module's names.
inline std::string PythonCall(const std::string& expression) {
    return "(lambda g: (exec(d[0].decode(), g), eval(" + expression + ", g, {'d': d}))[1])({})";
}

// The bytes as lowercase hexadecimal digits, two for each.
std::string Hex(std::string_view bytes);

// Printable form for failure messages.
std::string Escaped(std::string_view bytes);

} // namespace vlm::test
