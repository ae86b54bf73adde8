// Stand-ins of the four sibling programs in one in-process server, for the tests that run velmora with
// the drivers in a rule: registered under the programs' class ids, each answers from its query alone.
// - Findrel: finished at the second state read; Result "found" for an address with "@", else
//   "unknown"; Country the address's last dot-separated part in capitals; Owner its part before "@".
// - Quorrim: finished at once; Result "resolved"; IP "192.0.2.1".
// - Sendwick: sends (appending "From|To|Subject|Kludges|Body" and a line end to
//   $VELMORA_HOME/sendwick-outbox.txt) when the recipients hold "@"; otherwise Send gives S_FALSE and
//   error code 2.
// - Checkvane: finished at the second state read; Result "valid" for an address with "@", else
//   "invalid"; Comment "checked " and the address; Log "looked up".
#include "platform/atl/ComClass.h"
#include "platform/atl/ObjectMap.h"
#include "platform/atl/Registration.h"
#include "platform/win32/CodePage.h"
#include "senders/CheckvaneProgram.h"
#include "senders/LocatorPrograms.h"
#include "senders/SendwickProgram.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Registering and unregistering both pass this one value, so the two calls name the same library.
// A second literal in either place could drift and leave entries behind.
constexpr vlm::TypeLibrary kTypeLibrary{MakeGuid("6A0C3E51-9B2D-4C7E-8F10-2D3E4F5A6B7C"),
                                        "sibling programs test library"};

// In COM a null BSTR counts as an empty string, so it becomes "" here, not an error. The length
// comes from SysStringLen, not from a terminator, so characters after an embedded null are
// converted too.
std::string Ansi(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// The text getters of all four classes end here. The caller receives a new BSTR and owns it, to be
// released with SysFreeString. A null out pointer gives E_POINTER before anything is allocated.
// The text is handed on through c_str(), so it would end at its first null character.
HRESULT Answer(const std::string& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocString(vlm::AnsiToWide(text).c_str());
    return S_OK;
}

std::string Country(const std::string& address) {
    std::string country = address.substr(address.find_last_of('.') + 1);
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(country.begin(), country.end(), country.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return country;
}

// Supplies the four IDispatch methods for the interface it wraps, so that each class below writes
// only the interface's own methods. Callers have to use the vtable: looking a name up or calling
// through Invoke answers E_NOTIMPL. The type info count of 0 agrees with GetTypeInfo giving none.
template <class I> class NoDispatch : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// The query is kept as it was put and each answer is worked out when it is read, so the getters do
// not depend on the state having reached finished. The read count belongs to the object and
// put_Email leaves it alone.
class Findrel final : public vlm::ComClass<Findrel, NoDispatch<IFindrelLocator>> {
public:
    HRESULT get_Email(BSTR* text) override { return Answer(query_, text); }
    HRESULT put_Email(BSTR text) override {
        query_ = Ansi(text);
        return S_OK;
    }
    HRESULT get_Result(BSTR* text) override {
        return Answer(query_.find('@') == std::string::npos ? "unknown" : "found", text);
    }
    // The first read makes the count 1 and gives 1; the second makes it 2 and gives finished. A
    // caller therefore has to go through its waiting loop at least once.
    HRESULT get_Status(LONG* state) override {
        *state = ++reads_ >= 2 ? kKVBLocatorFinished : 1;
        return S_OK;
    }
    HRESULT get_Country(BSTR* text) override { return Answer(Country(query_), text); }
    HRESULT get_Code(BSTR* text) override { return Answer("0", text); }
    HRESULT get_Owner(BSTR* text) override { return Answer(query_.substr(0, query_.find('@')), text); }
    HRESULT get_Address(BSTR* text) override { return Answer("", text); }
    HRESULT get_Info(BSTR* text) override { return Answer("stand-in", text); }
    HRESULT get_State(BSTR* text) override { return Answer("", text); }

private:
    std::string query_;
    int reads_ = 0;
};

// Keeps no read count, so the first state read already says finished, the case where the caller
// has nothing to wait for.
class Quorrim final : public vlm::ComClass<Quorrim, NoDispatch<IQuorrimLocator>> {
public:
    HRESULT get_Host(BSTR* text) override { return Answer(query_, text); }
    HRESULT put_Host(BSTR text) override {
        query_ = Ansi(text);
        return S_OK;
    }
    HRESULT get_Result(BSTR* text) override { return Answer("resolved", text); }
    HRESULT get_Status(LONG* state) override {
        *state = kKVBLocatorFinished;
        return S_OK;
    }
    HRESULT get_Country(BSTR* text) override { return Answer(Country(query_), text); }
    HRESULT get_Code(BSTR* text) override { return Answer("0", text); }
    HRESULT get_IP(BSTR* text) override { return Answer("192.0.2.1", text); }
    HRESULT get_Info(BSTR* text) override { return Answer("stand-in", text); }
    HRESULT get_State(BSTR* text) override { return Answer("", text); }

private:
    std::string query_;
};

// The property setters only store their texts; nothing is checked or written until Send, so they
// can come in any order before it.
class Sendwick final : public vlm::ComClass<Sendwick, NoDispatch<ISendwickMailer>> {
public:
    HRESULT put_Kludges(BSTR text) override { return Keep(kludges_, text); }
    HRESULT put_Email(BSTR text) override { return Keep(from_, text); }
    HRESULT put_To(BSTR text) override { return Keep(to_, text); }
    HRESULT put_Subject(BSTR text) override { return Keep(subject_, text); }
    HRESULT put_Body(BSTR text) override { return Keep(body_, text); }
    // The recipients are checked before the outbox is opened, so a refused message leaves no line
    // there. S_FALSE is a success code to SUCCEEDED and FAILED: a caller has to compare with S_OK
    // and then read get_ErrorCode.
    HRESULT Send() override {
        if (to_.find('@') == std::string::npos) {
            error_ = kKVBSendwickInvalidRecipient;
            return S_FALSE;
        }
        const char* home = std::getenv("VELMORA_HOME");
        // Appending keeps the lines of earlier sends, and binary mode writes the texts unchanged.
        // A body with line breaks therefore spreads over several lines of the file.
        std::ofstream outbox(std::string(home ? home : ".") + "/sendwick-outbox.txt",
                             std::ios::binary | std::ios::app);
        outbox << from_ << '|' << to_ << '|' << subject_ << '|' << kludges_ << '|' << body_ << '\n';
        // A file that could not be opened leaves the stream in a failed state, which becomes
        // E_FAIL here; error_ is set only for a refused recipient.
        return outbox ? S_OK : E_FAIL;
    }
    HRESULT Clear() override { return S_OK; }
    HRESULT get_ErrorCode(LONG* code) override {
        *code = error_;
        return S_OK;
    }

private:
    // Replaces the earlier text; a null BSTR empties the field.
    static HRESULT Keep(std::string& field, BSTR text) {
        field = Ansi(text);
        return S_OK;
    }
    std::string from_, to_, subject_, kludges_, body_;
    LONG error_ = 0;
};

// Waits like Findrel, with finished at the second read, but here get_State is the number that is
// polled, while the locators report it through get_Status.
class Checkvane final : public vlm::ComClass<Checkvane, NoDispatch<ICheckvaneVerifier>> {
public:
    HRESULT put_Email(BSTR text) override {
        address_ = Ansi(text);
        return S_OK;
    }
    HRESULT get_Email(BSTR* text) override { return Answer(address_, text); }
    HRESULT get_State(LONG* state) override {
        *state = ++reads_ >= 2 ? kKVBCheckvaneFinished : 1;
        return S_OK;
    }
    HRESULT get_Progress(LONG*) override { return E_NOTIMPL; }
    HRESULT Cancel() override { return E_NOTIMPL; }
    HRESULT get_Result(BSTR* text) override {
        return Answer(address_.find('@') == std::string::npos ? "invalid" : "valid", text);
    }
    HRESULT get_Log(BSTR* text) override { return Answer("looked up", text); }
    HRESULT get_Comment(BSTR* text) override { return Answer("checked " + address_, text); }

private:
    std::string address_;
    int reads_ = 0;
};

// Joins each class id to the class that answers for it. The class ids are the programs' own, so a
// driver that creates its program by class id gets the class here, while the names carry the
// VlmTest prefix.
const vlm::ObjectMap objectMap{
    vlm::ObjectEntryFor<Findrel>(CLSID_FindrelLocator, "VlmTest.Findrel.1", "VlmTest.Findrel", "Findrel"),
    vlm::ObjectEntryFor<Quorrim>(CLSID_QuorrimLocator, "VlmTest.Quorrim.1", "VlmTest.Quorrim", "Quorrim"),
    vlm::ObjectEntryFor<Sendwick>(CLSID_SendwickMailer, "VlmTest.Sendwick.1", "VlmTest.Sendwick", "Sendwick"),
    vlm::ObjectEntryFor<Checkvane>(CLSID_CheckvaneVerifier, "VlmTest.Checkvane.1", "VlmTest.Checkvane",
                                   "Checkvane"),
};

} // namespace

// The exported functions need C linkage, so that they can be looked up by their plain names, and
// default visibility, so that they stay exported when the library is built with hidden symbols.
extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return vlm::ThisModule().GetClassObject(clsid, iid, out);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {
    return vlm::ThisModule().CanUnloadNow();
}

// The path is found from the address of this very function, so the library registers the file it
// was loaded from, wherever that lies.
extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {
    return vlm::RegisterServer(vlm::ThisModule(),
                               vlm::ModulePathOf(reinterpret_cast<void*>(&DllRegisterServer)), kTypeLibrary);
}

extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {
    return vlm::UnregisterServer(vlm::ThisModule(), kTypeLibrary);
}
