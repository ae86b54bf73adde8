// CKVBHeaderCharset: the class behind IKVBHeaderCharset (see HeaderCharsetInterface.h), with the
// operations the library's other classes call on an instance of their own.
//
// Decoding (RFC 2047, leniently). Leading blanks and control bytes are skipped. Plain text (each run
// between encoded words and before an "=") that is valid UTF-8 with a byte above 0x7F is UTF-8 (RFC
// 6532); other plain text is taken in the code page of the last encoded word met, else in the
// charset the held block's Content-Type declares, else in DefaultEncoding, else as ANSI text; each
// time the first of these that the service can convert to the ANSI code page. CR is dropped, and LF
// together with the spaces and TABs after it, everywhere (also between plain words). Blanks between
// two encoded words are dropped. Inside an encoded word a space is kept and splits the text into
// pieces decoded one by one, and a "?" not followed by "=" is dropped. A word whose text does not
// decode (a byte outside the base64 alphabet, an "=" without two upper-case hexadecimal digits) or
// whose letter is neither B nor Q is copied as its raw encoded text; an unknown charset takes the
// word's bytes as plain text is taken. A malformed word start ("=?" and a charset name not followed
// by "?", or a letter not followed by "?") is copied as it stands and the text after it read on as
// usual, and so is a word never closed (no "?=" anywhere behind its third "?"). Either sets
// DefaultTextEncoding to 0.
//
// Encoding by DefaultTextEncoding and whether the text has a byte above 0x7F:
//   1 or 2 with such a byte: one encoded word "=?" name "?Q?" or "?B?" ... "?=" of the text
//     converted to the header charset of the ANSI code page, unfolded however long;
//   0 with such a byte: the text converted to that charset, unencoded;
//   0 or below without: the converted text only when that charset is not the ANSI code page;
//   otherwise nothing.
// Whenever there is a result and a block is held, the block's Content-Type gets "charset" set to the
// charset's name (becoming text/plain when it was absent or empty; only when the block already has
// Content-Type or MIME-Version), and results with 8-bit bytes set MIME-Version to 1.0 first.
//
// The C++ operations throw std::bad_alloc when memory runs out; the interface members report it as
// E_OUTOFMEMORY.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/CharsetBase.h"
#include "vortane/HeaderCharsetInterface.h"

#include <optional>
#include <string>
#include <string_view>

class CKVBHeaderCharset final
    : public vlm::ComClass<CKVBHeaderCharset, vlm::DispatchImpl<IKVBHeaderCharset>, IKVBHeaderFieldDecoder>,
      public KVBCharsetBase {
public:
    HRESULT FinalConstruct() { return CreateCharsetBase(); }

    // The decoded text, or null when it equals text. Borrowed until the next operation.
    const std::string* KVBDecodeEncodedWords(std::string_view text);
    // The encoded text, or null when there is none. Borrowed until the next operation.
    const std::string* KVBEncodeEncodedWords(std::string_view text);
    // The code page in which header text is taken for conversion to target, or -1 when none is
    // convertible.
    LONG KVBHeaderCharsetCodePage(LONG target);
    // Writes name as the "charset" parameter of the held block's Content-Type when the block has
    // Content-Type or MIME-Version; an absent or empty Content-Type becomes text/plain.
    void KVBStampContentTypeCharset(std::string_view name);

    HRESULT put_Parameters(IKVBMessageParameters* parameters) override;
    HRESULT Parse(BSTR newVal, BSTR* decoded) override;
    HRESULT get_DefaultEncoding(LONG* codePage) override;
    HRESULT put_DefaultEncoding(LONG codePage) override;
    HRESULT Assemble(BSTR newVal, BSTR* encoded) override;
    HRESULT get_DefaultTextEncoding(LONG* encoding) override;
    HRESULT put_DefaultTextEncoding(LONG encoding) override;
    HRESULT DecodeField(BSTR name, BSTR* text) override;

private:
    enum class WordEnd { Closed, Unclosed, Malformed };
    // Where DecodeField's decoding goes as it is made: counted, then written into the result, so the
    // decoded bytes are never held whole beside it.
    struct Utf16Drain {
        char16_t* out = nullptr;
        std::size_t length = 0;
    };

    // The decoding of value as DecodeField answers it (see IKVBHeaderFieldDecoder), in *text.
    void StoreDecodedField(std::string_view value, BSTR* text);
    void DecodeInto(std::string_view value, Utf16Drain& drain);
    // KVBDecodeEncodedWords with the declared charset as read already.
    const std::string* DecodeWords(std::string_view text);
    // Passes output_ to the drain up to where no UTF-8 sequence crosses (all of it when whole),
    // keeping the rest.
    void DrainOutput(bool whole = false);

    // Decodes the word whose "=?" is at text[at] onwards, moving at behind what it read; lastClose
    // is where the value's last "?=" starts. An unclosed word is read up to its third "?" only.
    WordEnd DecodeWord(std::string_view text, std::size_t& at, std::size_t lastClose);
    void AppendDecodedPiece(std::string_view piece);
    void AppendPlain(std::string_view bytes);
    const std::string* EncodeWord(std::string_view text);
    const std::string* ConvertUnencoded(std::string_view text, bool hasEightBit);

    // The code page of the held block's declared charset (-1 for an unknown name), read once for each
    // value decoded; nothing until read.
    std::optional<LONG> contentCharset_;
    LONG defaultEncoding_ = 0;
    LONG defaultTextEncoding_ = 2;
    LONG wordCharset_ = 0;
    std::string output_;
    Utf16Drain* drain_ = nullptr;
};
