#include "vortane/tests/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vlm::test {

namespace {

constexpr char kGuard = '\x5A';
constexpr std::size_t kGuardSize = 32;

std::string Unhex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
        fields.push_back(line.substr(start, at - start));
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace

std::string Hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

GuardedBuffer::GuardedBuffer(std::size_t capacity)
    : capacity_(capacity), bytes_(capacity + kGuardSize, kGuard) {}

std::string GuardedBuffer::Written() const {
    std::size_t end = capacity_;
    while (end > 0 && bytes_[end - 1] == kGuard)
        --end;
    return bytes_.substr(0, end);
}

bool GuardedBuffer::GuardIntact() const {
    return bytes_.find_first_not_of(kGuard, capacity_) == std::string::npos;
}

std::vector<std::string> RandomInputs(unsigned seed, std::size_t count, std::size_t maxLength,
                                      const std::vector<std::string>& pieces) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.empty() ? 0 : pieces.size() - 1);
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < count; ++i) {
        std::string input;
        std::size_t n = length(rng);
        while (input.size() < n)
            input += pieces.empty() ? std::string(1, static_cast<char>(byte(rng))) : pieces[piece(rng)];
        inputs.push_back(input);
    }
    return inputs;
}

std::vector<std::vector<std::string>> RunPython(const std::vector<std::string>& expressions,
                                                const std::vector<std::vector<std::string>>& cases) {
    std::string folder = (std::filesystem::temp_directory_path() / "vortane-oracle-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    std::filesystem::path script = std::filesystem::path(folder) / "oracle.py";
    std::filesystem::path input = std::filesystem::path(folder) / "cases.hex";
    {
        std::ofstream out(script);
        out << "import sys, base64, binascii, quopri\nfunctions = [\n";
        for (const auto& expression : expressions)
            out << "    lambda d: (" << expression << "),\n";
        out << "]\nfor line in open(sys.argv[1]):\n"
               "    d = [bytes.fromhex(field) for field in line.rstrip('\\n').split(',')]\n"
               "    print(','.join(f(d).hex() for f in functions))\n";
        std::ofstream cases_out(input);
        for (const auto& fields : cases) {
            for (std::size_t k = 0; k < fields.size(); ++k)
                cases_out << (k ? "," : "") << Hex(fields[k]);
            cases_out << '\n';
        }
    }
    std::string command = "python3 '" + script.string() + "' '" + input.string() + "'";
    std::vector<std::vector<std::string>> results;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string output;
        char chunk[65536];
        for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            output.append(chunk, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> values;
            for (const auto& field : Split(line, ','))
                values.push_back(Unhex(field));
            results.push_back(std::move(values));
        }
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(results.size(), cases.size()) << "python3 answered for fewer cases than asked";
    return results;
}

std::string Escaped(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        }
    }
    return text;
}

} // namespace vlm::test
