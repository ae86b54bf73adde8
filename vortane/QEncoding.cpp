#include "vortane/QEncoding.h"

#include "vortane/HexDigits.h"

namespace {

bool IsQLiteral(unsigned char c) {
    return (c >= 0x21 && c <= 0x3C) || c == 0x3E || (c >= 0x40 && c <= 0x5E) || (c >= 0x60 && c <= 0x7E);
}

// Advances over everything while storing only what fits, so that one pass both measures and writes.
class FittingWriter {
public:
    explicit FittingWriter(std::span<char> destination) : destination_(destination) {}

    void Put(char c) {
        if (pos_ < destination_.size())
            destination_[pos_] = c;
        ++pos_;
    }
    void PutEscape(unsigned char byte) {
        if (pos_ + 2 < destination_.size()) {
            destination_[pos_] = '=';
            destination_[pos_ + 1] = vlm::kUpperHexDigits[byte >> 4];
            destination_[pos_ + 2] = vlm::kUpperHexDigits[byte & 15];
        }
        pos_ += 3;
    }
    std::size_t Finish() {
        if (pos_ < destination_.size())
            destination_[pos_] = '\0';
        return pos_;
    }

private:
    std::span<char> destination_;
    std::size_t pos_ = 0;
};

} // namespace

int KVBQEncode(std::string_view source, std::span<char> destination, std::size_t& count) {
    FittingWriter out(destination);
    for (char ch : source) {
        auto c = static_cast<unsigned char>(ch);
        if (IsQLiteral(c))
            out.Put(ch);
        else if (c == ' ')
            out.Put('_');
        else
            out.PutEscape(c);
    }
    count = out.Finish();
    return 0;
}

int KVBQDecode(std::string_view source, std::span<char> destination, std::size_t& count) {
    FittingWriter out(destination);
    int result = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        auto c = static_cast<unsigned char>(source[i]);
        if (c == '=') {
            int high = i + 2 < source.size() ? vlm::HexDigitValue(source[i + 1], false) : -1;
            int low = high >= 0 ? vlm::HexDigitValue(source[i + 2], false) : -1;
            if (low >= 0) {
                out.Put(static_cast<char>(high * 16 + low));
                i += 2;
            } else {
                out.Put('=');
                result = -1;
            }
        } else if (c == '_') {
            out.Put(' ');
        } else if (IsQLiteral(c) || c >= 0xA0) {
            out.Put(source[i]);
        }
    }
    count = out.Finish();
    return result;
}

namespace vlm {

std::string QEncode(std::string_view bytes) {
    std::size_t count = 0;
    KVBQEncode(bytes, {}, count);
    std::string text(count + 1, '\0');
    KVBQEncode(bytes, text, count);
    text.resize(count);
    return text;
}

int QDecode(std::string_view text, std::string& bytes) {
    bytes.assign(text.size() + 1, '\0');
    std::size_t count = 0;
    int result = KVBQDecode(text, bytes, count);
    bytes.resize(count);
    return result;
}

} // namespace vlm
