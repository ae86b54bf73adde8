// The header block scan and the structured-field readers over arbitrary bytes: every pair stays
// findable under its name, the body lies inside the window, and a field written from what was read
// reads back the same (values without CR or LF, and parameters not behind an empty subtype).
#include "vortane/ContentDisposition.h"
#include "vortane/ContentType.h"
#include "vortane/HeaderBlock.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool LineBreakIn(const CKVBMessageParameters& list) {
    for (const auto& pair : list.Pairs())
        if (pair.value.find_first_of("\r\n") != std::string::npos)
            return true;
    return false;
}

bool SameParameters(const CKVBMessageParameters& a, const CKVBMessageParameters& b) {
    if (a.Pairs().size() != b.Pairs().size())
        return false;
    for (std::size_t i = 0; i < a.Pairs().size(); ++i)
        if (a.Pairs()[i].name != b.Pairs()[i].name || a.Pairs()[i].value != b.Pairs()[i].value)
            return false;
    return true;
}

template <class T> ComPtr<T> New() {
    ComPtr<T> object;
    Require(vlm::CreateObject(object) == S_OK);
    return object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The scan may look at the byte behind its window: the string's terminating zero.
    const std::string input(reinterpret_cast<const char*>(data), size);

    auto headers = New<CKVBMessageParameters>();
    const auto body = KVBParseHeaderBlock(input, *headers);
    Require(!body || *body <= size);
    for (const auto& pair : headers->Pairs())
        Require(headers->KVBFindParamValue(pair.name) == &pair.value);
    Require(headers->KVBAssembleHeaderBlock().empty() == headers->Pairs().empty());

    auto type = New<CKVBMessageContentType>();
    type->ParseField(input);
    auto typeAgain = New<CKVBMessageContentType>();
    typeAgain->ParseField(type->AssembleField());
    if (!LineBreakIn(type->Parameters()) &&
        (!type->SubTypeText().empty() || type->Parameters().Pairs().empty()))
        Require(typeAgain->TypeText() == type->TypeText() &&
                typeAgain->SubTypeText() == type->SubTypeText() &&
                SameParameters(typeAgain->Parameters(), type->Parameters()));

    auto disposition = New<CKVBMessageContentDisposition>();
    disposition->ParseField(input);
    auto dispositionAgain = New<CKVBMessageContentDisposition>();
    dispositionAgain->ParseField(disposition->AssembleField());
    if (!LineBreakIn(disposition->Parameters()))
        Require(dispositionAgain->TypeText() == disposition->TypeText() &&
                SameParameters(dispositionAgain->Parameters(), disposition->Parameters()));
    return 0;
}
