/*
 * Turns COM objects into indented text and back, using a property map to connect names with
 * dispatch ids. Saving goes from the map through SaveProperty, which calls SaveComponent for an
 * object, which calls the object's own Save, so the recursion follows the object tree. Loading
 * mirrors this: a reader hands values to PutProperty, while GetComponent creates nested objects
 * and lets each Load its own block. All of them work on one shared stream position, so whoever
 * handles a block must consume it through its closing brace before the caller can go on.
 */
#include "framework/persistence/PersistTextStream.h"

#include "framework/persistence/TextPropertyReader.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextFunctions.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/MessageBox.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The blocks this thread's readers have open.
thread_local int openBlocks = 0;

// Counts one level for as long as it lives. GetComponent holds one across the nested object's
// Load, and the destructor gives the level back on each return path.
class OpenBlock {
public:
    OpenBlock() { ++openBlocks; }
    ~OpenBlock() { --openBlocks; }
    OpenBlock(const OpenBlock&) = delete;
    OpenBlock& operator=(const OpenBlock&) = delete;
};

template <class... Args> void ShowBox(const char* format, Args... args) {
    // The first call only measures. The second may write size() + 1 bytes because a std::string
    // keeps room for the terminator; a formatting error (negative n) ends in an empty text.
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string text(n > 0 ? n : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK);
}

// A property map's entry names are plain terminated strings, not BSTRs, and reach SaveProperty as its name.
std::string AnsiOf(const OLECHAR* text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text)) : std::string();
}

// Skips the block that follows a nested header nobody reads, through its matching "}". A next line
// that is not "{" belongs to the caller and is given back.
void SkipBlock(IStream* stream) {
    CKVBTextBuffer<256> line;
    int depth = 0;
    for (;;) {
        const int consumed = line.ReadStreamLine(stream);
        if (consumed == 0)
            return;
        line.Trim(" ");
        // Only a line that is a lone brace counts. A text value consisting of a brace is stored
        // with its quotes, as '{', which is three bytes long and so cannot upset the depth.
        const bool open = line.Length() == 1 && line.Data()[0] == '{';
        const bool close = line.Length() == 1 && line.Data()[0] == '}';
        if (depth == 0 && !open) {
            LARGE_INTEGER back;
            back.QuadPart = -consumed;
            // The seek goes back by the count ReadStreamLine answered, not by the line's length,
            // which Trim may have shortened.
            stream->Seek(back, STREAM_SEEK_CUR, nullptr);
            return;
        }
        // For the lines {, {, }, } the depth runs 1, 2, 1, 0, and the skip ends at the last one.
        if (open)
            ++depth;
        else if (close && --depth == 0)
            return;
    }
}

// Splits text into lines: LF ends a line, CR is dropped, a last line without LF counts.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            open = false;
        } else {
            // Set for CR too, so it tells whether anything followed the last LF. "a", CR, LF, "b"
            // gives two lines, but "a", CR, LF gives only one.
            open = true;
            if (c != '\r')
                line += c;
        }
    }
    if (open)
        lines.push_back(std::move(line));
    return lines;
}

// The storing half of a load, with the parsing left to the base class. StoreValue has no result to
// give, so a failed put of a plain value shows up only in PutProperty's message box, while
// StoreObject also answers the failure.
class MapLoader final : public vlm::TextPropertyReader {
public:
    MapLoader(const vlm::PropertyMapEntry* map, IUnknown* unknown) : map_(map), unknown_(unknown) {}

private:
    void StoreValue(const char* name, VARIANT* value) override {
        IKVBPersistTextStream_PutProperty(name, value, map_, unknown_);
    }
    HRESULT StoreObject(const char* name, IUnknown* object) override {
        vlm::Variant value(object);
        const HRESULT hr = IKVBPersistTextStream_PutProperty(name, value.Get(), map_, unknown_);
        if (FAILED(hr))
            MessageBoxA(nullptr, "IKVBPersistTextStream_PutProperty failed", nullptr, MB_OK);
        return hr;
    }
    HRESULT NestedFailed(HRESULT hr) override { return hr; }
    HRESULT Finish(HRESULT result) override {
        if (FAILED(result))
            MessageBoxA(nullptr, "Failed in IKVBPersistTextStream_Load", nullptr, MB_OK);
        return result;
    }

    const vlm::PropertyMapEntry* map_;
    IUnknown* unknown_;
};
} // namespace

HRESULT IKVBPersistTextStream_Save(IStream* stream, const vlm::PropertyMapEntry* map, void*,
                                   IUnknown* unknown, LONG indent) {
    HRESULT hr = S_OK;
    ComPtr<IDispatch> dispatch;
    const IID* dispatchIid = nullptr;
    for (const vlm::PropertyMapEntry& entry : vlm::PropertyMapEntries(map)) {
        if (!entry.name)
            continue;
        const IID& iid = entry.dispatchIid ? *entry.dispatchIid : IID_IDispatch;
        // Neighbouring entries with the same interface share one pointer. Entries using A, A, B, A
        // cause three queries, and the comparison is by IID value, not by address.
        if (!dispatchIid || *dispatchIid != iid) {
            dispatch.Reset();
            dispatchIid = nullptr;
            if (!unknown || FAILED(unknown->QueryInterface(
                                iid, reinterpret_cast<void**>(dispatch.ReleaseAndGetAddressOf()))))
                return E_FAIL;
            dispatchIid = &iid;
        }
        vlm::Variant value;
        DISPPARAMS none{};
        if (FAILED(dispatch->Invoke(entry.dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                    value.Get(), nullptr, nullptr)))
            return E_FAIL;
        hr = IKVBPersistTextStream_SaveProperty(stream, value.Get(), const_cast<BSTR>(entry.name), indent);
        if (FAILED(hr))
            return hr;
    }
    return hr;
}

HRESULT IKVBPersistTextStream_Load(IStream* stream, const vlm::PropertyMapEntry* map, void*,
                                   IUnknown* unknown) {
    MapLoader loader(map, unknown);
    return loader.Read(stream);
}

HRESULT IKVBPersistTextStream_SaveComponent(IStream* stream, IUnknown* object, const char* name,
                                            LONG indent) {
    ComPtr<IKVBPersistTextStream> text;
    ComPtr<IPersistStream> persist;
    if (!stream)
        return E_POINTER;
    // Both interfaces are obtained before the first byte goes out, so an unsuitable object leaves
    // no half-written header behind.
    if (!object || FAILED(QueryInterfaceTo(object, text)) || FAILED(QueryInterfaceTo(object, persist)))
        return E_FAIL;
    CLSID clsid;
    HRESULT hr = persist->GetClassID(&clsid);
    if (FAILED(hr))
        return hr;

    CKVBTextBuffer<256> header;
    header.AppendFill(' ', indent);
    header.Append("component ");
    if (name) {
        header.Append(name);
        header.Append(" ");
    }
    // The opening brace of this text is what GetComponent searches for to find where the name
    // ends.
    header.Append(vlm::GuidToString(clsid).c_str());
    header.Append("\r\n");
    header.AppendFill(' ', indent);
    header.Append("{\r\n");
    stream->Write(header.Data(), header.Length(), nullptr);

    // The result is kept while the closing brace is still written, so the braces stay balanced
    // even after a failed Save.
    hr = text->Save(stream, indent);

    CKVBTextBuffer<256> close;
    close.AppendFill(' ', indent);
    close.Append("}\r\n");
    stream->Write(close.Data(), close.Length(), nullptr);
    return hr;
}

HRESULT IKVBPersistTextStream_SaveProperty(IStream* stream, VARIANT* value, BSTR name, LONG indent) {
    if (!stream || !value)
        return E_POINTER;
    const std::string ansiName = AnsiOf(name);
    if (value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) {
        if (!value->punkVal)
            return S_OK;
        // With indent 0 the nested header stands at 1 blank and the object's own properties at 2,
        // since its Save adds one more.
        return IKVBPersistTextStream_SaveComponent(stream, value->punkVal, ansiName.c_str(), indent + 1);
    }

    CKVBTextBuffer<1024> out;
    out.AppendFill(' ', indent + 1);
    out.Append(ansiName.c_str());
    out.Append("=");
    // The column of the opening quote. With indent 1 and the name Text it is 2 + 4 + 1 = 7, so
    // further lines start with 7 blanks.
    const int prefix = out.Length();
    switch (value->vt) {
    case VT_I4:
    case VT_UI4:
        // A VT_UI4 of 4294967295 is written as -1; the reader works modulo 2^32, so the same 32
        // bits come back, but as VT_I4.
        out.AppendLong(value->lVal);
        out.Append("\r\n");
        break;
    case VT_BOOL:
        out.Append(value->boolVal ? "TRUE\r\n" : "FALSE\r\n");
        break;
    case VT_BSTR: {
        std::string text = KVBAnsiText(value->bstrVal);
        text.resize(std::strlen(text.c_str()));
        if (text.empty()) {
            out.Append("''\r\n");
            break;
        }
        bool first = true;
        for (const std::string& line : LinesOf(text)) {
            if (!first)
                out.AppendFill(' ', prefix);
            first = false;
            out.Append("'");
            out.AppendBytes(line.data(), static_cast<int>(line.size()));
            out.Append("'\r\n");
        }
        // LinesOf reports no line after a final LF, so "a", CR, LF would be written just like "a".
        // The extra empty line keeps the two apart.
        if (text.size() >= 2 && text.ends_with("\r\n")) {
            out.AppendFill(' ', prefix);
            out.Append("''\r\n");
        }
        break;
    }
    default:
        return S_OK;
    }
    return stream->Write(out.Data(), out.Length(), nullptr);
}

HRESULT IKVBPersistTextStream_PutProperty(const char* name, VARIANT* value, const vlm::PropertyMapEntry* map,
                                          IUnknown* unknown) {
    if (!name || !*name)
        return S_OK;
    if (!value)
        return E_POINTER;
    const auto entries = vlm::PropertyMapEntries(map);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const vlm::PropertyMapEntry& entry = entries[i];
        if (!entry.name || KVBCompareText(AnsiOf(entry.name).c_str(), name, FALSE) != 0)
            continue;
        ComPtr<IDispatch> dispatch;
        const IID& iid = entry.dispatchIid ? *entry.dispatchIid : IID_IDispatch;
        if (!unknown || FAILED(unknown->QueryInterface(
                            iid, reinterpret_cast<void**>(dispatch.ReleaseAndGetAddressOf())))) {
            ShowBox("Failed to get a dispatch pointer for property #%i name #%s", static_cast<int>(i), name);
            return E_FAIL;
        }
        // Automation requires the new value of a property put to be passed as a named argument
        // with this id, hence one argument and one name.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{value, &named, 1, 1};
        const bool byReference = value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH ||
                                 (value->vt & VT_BYREF) || (value->vt & VT_ARRAY);
        // Starting from a failure makes the plain put below run for simple values as well as for
        // objects whose property refuses the by-reference put.
        HRESULT hr = E_FAIL;
        if (byReference)
            hr = dispatch->Invoke(entry.dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF,
                                  &params, nullptr, nullptr, nullptr);
        if (FAILED(hr))
            hr = dispatch->Invoke(entry.dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                                  nullptr, nullptr, nullptr);
        if (FAILED(hr)) {
            ShowBox("Invoked failed on DISPID #%x name #%s", static_cast<unsigned>(entry.dispid), name);
            return E_FAIL;
        }
        return S_OK;
    }
    return S_OK;
}

HRESULT IKVBPersistTextStream_GetComponent(IStream* stream, const char* header, CKVBTextBuffer<256>* name,
                                           IUnknown** out) {
    if (out)
        *out = nullptr;
    // Tested before this level is counted: with 200 blocks open, the 201st is refused while the
    // stream still stands right after its header.
    if (openBlocks >= kKVBMaxComponentNesting)
        return KVB_E_NESTINGTOODEEP;
    const OpenBlock block;
    CKVBTextBuffer<256> ownName;
    CKVBTextBuffer<256>& nameText = name ? *name : ownName;
    const char* rest = header ? header : "";
    // Steps over the 9 letters of "component", stopping early at the terminator of a shorter
    // header. What remains up to the brace is the name, empty for an unnamed object.
    for (int i = 0; i < 9 && *rest; ++i)
        ++rest;
    const char* brace = std::strchr(rest, '{');
    nameText.AppendBytes(rest, static_cast<int>(brace ? brace - rest : std::strlen(rest)));
    nameText.Trim(" ");
    CKVBTextBuffer<256> classText;
    classText.Append(brace);
    classText.Trim(" ");
    if (classText.Length() == 0) {
        SkipBlock(stream);
        return S_OK;
    }

    CLSID clsid;
    const std::u16string wideClass = vlm::AnsiToWide(std::string_view(classText.Data(), classText.Length()));
    HRESULT hr = CLSIDFromString(wideClass.c_str(), &clsid);
    if (FAILED(hr)) {
        MessageBoxA(nullptr, "Can't convert CLSID", nullptr, MB_OK);
        SkipBlock(stream);
        return hr;
    }
    ComPtr<IUnknown> object;
    // A class that cannot be created is no error: its block is skipped, *out stays null and the
    // surrounding load can continue with the next line.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())))) {
        SkipBlock(stream);
        return S_OK;
    }
    ComPtr<IKVBPersistTextStream> text;
    if (SUCCEEDED(QueryInterfaceTo(object.Get(), text))) {
        hr = text->Load(stream);
        if (FAILED(hr)) {
            // Nesting that is too deep passes back through every open level, so a box here would
            // appear once for each of them.
            if (hr != KVB_E_NESTINGTOODEEP)
                ShowBox("LoadText failed. CLSID=%s, code=%08x", classText.CStr(), static_cast<unsigned>(hr));
            return hr;
        }
    } else {
        // The object cannot read its block, so the block is consumed on its behalf; the caller
        // still receives the object in its initial state.
        SkipBlock(stream);
    }
    // The reference passes to the caller. Without an out pointer the ComPtr releases the object on
    // return, after its block has been read.
    if (out)
        *out = object.Detach();
    return S_OK;
}
