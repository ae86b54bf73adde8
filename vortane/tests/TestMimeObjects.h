// Small stand-ins for a header block and a message part, for tests of classes that only read and
// write them through their interfaces.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchImpl.h"
#include "vortane/MessagePartInterface.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Name/value pairs found by name in any letter case; members by index are not needed here.
class TestHeaderBlock final
    : public vlm::ComClass<TestHeaderBlock, vlm::DispatchImpl<IKVBMessageParameters>> {
public:
    std::vector<std::pair<std::u16string, std::u16string>> pairs;

    std::optional<std::u16string> Value(std::u16string_view name) const {
        std::size_t at = Find(name);
        return at == kNone ? std::nullopt : std::optional(pairs[at].second);
    }

    HRESULT get_ParamByName(BSTR name, BSTR* value) override {
        std::size_t at = Find(View(name));
        *value = at == kNone ? nullptr : vlm::Bstr(pairs[at].second).Detach();
        return S_OK;
    }
    HRESULT put_ParamByName(BSTR name, BSTR value) override {
        std::size_t at = Find(View(name));
        if (at == kNone)
            pairs.emplace_back(View(name), View(value));
        else
            pairs[at].second = View(value);
        return S_OK;
    }
    HRESULT get_ParamCount(LONG* count) override {
        *count = static_cast<LONG>(pairs.size());
        return S_OK;
    }
    HRESULT HasParamByName(BSTR name, LONG* has) override {
        *has = Find(View(name)) != kNone;
        return S_OK;
    }
    HRESULT ReplaceParamByName(BSTR name, BSTR value) override { return put_ParamByName(name, value); }

    HRESULT get_Param(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Param(LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT get_ParamName(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ParamName(LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT Remove(LONG) override { return E_NOTIMPL; }
    HRESULT RemoveByName(BSTR) override { return E_NOTIMPL; }
    HRESULT RemoveAll() override { return E_NOTIMPL; }
    HRESULT AddParamByName(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT Assemble(BSTR*) override { return E_NOTIMPL; }
    HRESULT ReplaceParam(LONG, BSTR) override { return E_NOTIMPL; }

private:
    static std::u16string_view View(BSTR text) {
        return text ? std::u16string_view(text, SysStringLen(text)) : u"";
    }
    static bool SameName(std::u16string_view a, std::u16string_view b) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
    }
    static constexpr std::size_t kNone = SIZE_MAX;
    std::size_t Find(std::u16string_view name) const {
        for (std::size_t at = 0; at < pairs.size(); ++at)
            if (SameName(pairs[at].first, name))
                return at;
        return kNone;
    }
};

// Headers and Body only.
class TestMessagePart final : public vlm::ComClass<TestMessagePart, vlm::DispatchImpl<IKVBMessagePart>> {
public:
    ComPtr<IKVBMessageParameters> headers;
    ComPtr<IKVBDataObject> body;

    HRESULT get_Body(IKVBDataObject** out) override { return body.CopyTo(out); }
    HRESULT put_Body(IKVBDataObject* in) override {
        body = in;
        return S_OK;
    }
    HRESULT get_Headers(IKVBMessageParameters** out) override { return headers.CopyTo(out); }

    HRESULT Parse(BSTR) override { return E_NOTIMPL; }
    HRESULT ParseObject(IKVBDataObject*) override { return E_NOTIMPL; }
    HRESULT get_BinaryBody(IKVBDataObject**) override { return E_NOTIMPL; }
    HRESULT put_BinaryBody(IKVBDataObject*) override { return E_NOTIMPL; }
    HRESULT get_DefaultEncoding(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DefaultEncoding(LONG) override { return E_NOTIMPL; }
    HRESULT get_DefaultTextEncoding(LONG*) override { return E_NOTIMPL; }
    HRESULT put_DefaultTextEncoding(LONG) override { return E_NOTIMPL; }
    HRESULT get_Allow8BitHeaders(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Allow8BitHeaders(LONG) override { return E_NOTIMPL; }
    HRESULT Assemble(BSTR*) override { return E_NOTIMPL; }
    HRESULT AssembleObject(IKVBDataObject**) override { return E_NOTIMPL; }
    HRESULT get_ContentType(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ContentType(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ContentDisposition(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ContentDisposition(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ContentTransferEncoding(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ContentTransferEncoding(BSTR) override { return E_NOTIMPL; }
};
