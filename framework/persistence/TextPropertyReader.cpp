/*
 * Reads one level of the text form line by line and hands each property or nested object to the
 * derived class through StoreValue and StoreObject. A property is held back in name, value and
 * pending, since quoted lines after it may extend its string; the next property, a component line
 * or the closing brace flushes it. Nested blocks go to IKVBPersistTextStream_GetComponent, which
 * works on the same stream. The type of a value is judged from its text alone.
 */
#include "framework/persistence/TextPropertyReader.h"

#include "framework/persistence/PersistTextStream.h"
#include "framework/text/TextFunctions.h"
#include "platform/com/VariantHolder.h"

#include <cstring>

namespace vlm {
namespace {
enum class Pending { None, Integer, Boolean, String };

bool IsLine(const CKVBTextBuffer<256>& line, char c) {
    return line.Length() == 1 && line.Data()[0] == c;
}

bool IsQuoted(const char* text, int n) {
    return n >= 1 && text[0] == '\'' && text[n - 1] == '\'';
}

// Decimal with an optional leading minus, up to the first other byte, wrapping at 32 bits.
LONG DecimalValue(const char* text) {
    const bool negative = *text == '-';
    if (negative)
        ++text;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    // Negating as unsigned keeps the lowest LONG exact: "-2147483648" gives 2147483648, and 0
    // minus that wraps to the same bits.
    return static_cast<LONG>(negative ? 0u - value : value);
}
} // namespace

HRESULT TextPropertyReader::Read(IStream* stream) {
    CKVBTextBuffer<256> line;
    CKVBTextBuffer<256> name;
    CKVBTextBuffer<1024> value;
    Pending pending = Pending::None;
    int valueLines = 0;
    HRESULT result = S_OK;

    // Stores the held property, if there is one, and resets all four variables, so calling it with
    // nothing pending is harmless.
    auto flush = [&] {
        // A name is text up to its first 0 byte, as every reader of names takes it.
        if (name.CStr()[0] != '\0' && pending != Pending::None) {
            Variant v;
            switch (pending) {
            case Pending::Integer:
                v = Variant(DecimalValue(value.CStr()));
                break;
            case Pending::Boolean:
                v = Variant(KVBCompareText(value.CStr(), "TRUE", FALSE) == 0);
                break;
            default:
                // Takes the length along, so a string keeps any 0 bytes inside it, while numbers
                // and booleans are read up to the first one.
                v = Variant(std::u16string_view(AnsiToWide(std::string_view(value.Data(), value.Length()))));
                break;
            }
            StoreValue(name.CStr(), v.Get());
        }
        name.Clear();
        value.Clear();
        valueLines = 0;
        pending = Pending::None;
    };

    while (line.ReadStreamLine(stream) > 0) {
        line.Trim(" ");
        const char* text = line.CStr();
        const int n = line.Length();
        if (IsLine(line, '{'))
            continue;
        if (IsLine(line, '}')) {
            flush();
            return Finish(result);
        }
        if (KVBCompareTextN(text, "component", 9, FALSE) == 0 && n >= 9) {
            // Needed before the nested read, which fills the same name buffer with the component's
            // name.
            flush();
            ComPtr<IUnknown> object;
            HRESULT hr =
                IKVBPersistTextStream_GetComponent(stream, text, &name, object.ReleaseAndGetAddressOf());
            if (hr == KVB_E_NESTINGTOODEEP)
                return hr;
            if (FAILED(hr)) {
                // The derived class decides: a success code drops this component and reading goes
                // on, a failure ends the level.
                hr = NestedFailed(hr);
                if (FAILED(hr))
                    return hr;
            } else if (object) {
                result = StoreObject(name.CStr(), object.Get());
            }
            name.Clear();
            value.Clear();
            continue;
        }
        if (IsQuoted(text, n)) {
            // A continuation line with no property before it on this level means nothing.
            if (name.Length() == 0)
                continue;
            line.StripEnds(1);
            // The property line counted as the first, so Text = 'a' followed by 'b' gives a, CR
            // LF, b.
            if (valueLines > 0)
                value.Append("\r\n");
            value.AppendBytes(line.Data(), line.Length());
            ++valueLines;
            continue;
        }
        flush();
        // The first equals sign splits the line, so a=b=c is name a with value b=c.
        const char* equals = static_cast<const char*>(std::memchr(text, '=', n));
        const char* nameEnd = equals ? equals : text + n;
        // Drops spaces inside the name too: "My Name = 5" is stored as MyName.
        for (const char* p = text; p < nameEnd; ++p)
            if (*p != ' ')
                name.AppendBytes(p, 1);
        // For "Ab = 12", n is 7 and the sign is at 3, leaving 7 - 3 - 1 = 3 bytes, " 12", trimmed
        // below.
        if (equals)
            value.AppendBytes(equals + 1, static_cast<int>(text + n - equals - 1));
        valueLines = 1;
        name.Trim(" ");
        value.Trim(" ");
        // Integer is the fallback for text that is neither quoted nor TRUE or FALSE; text without
        // leading digits then reads as 0.
        pending = Pending::Integer;
        if (IsQuoted(value.CStr(), value.Length())) {
            value.StripEnds(1);
            pending = Pending::String;
        } else if (KVBCompareText(value.CStr(), "TRUE", FALSE) == 0 ||
                   KVBCompareText(value.CStr(), "FALSE", FALSE) == 0) {
            pending = Pending::Boolean;
        }
    }
    return Finish(result);
}
} // namespace vlm
