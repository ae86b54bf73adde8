// The Perl language engine's library: the engine class under CLSID_PerlScript and its entry points.
#include "platform/atl/ObjectMap.h"
#include "platform/atl/Registration.h"
#include "platform/atl/ServerEntryPoints.h"
#include "platform/perl/PerlLanguage.h"
#include "platform/scripting/ActiveScriptEngine.h"
#include "platform/scripting/LanguageClassIds.h"

namespace {

class PerlEngine final : public vlm::scripting::ActiveScriptEngine<PerlEngine> {
public:
    static constexpr const char16_t* languageName = u"PerlScript";
    static std::unique_ptr<vlm::scripting::ScriptLanguage>
    NewLanguage(vlm::scripting::ScriptFailure& failure) {
        return vlm::perl::PerlLanguage::Create(failure);
    }
};

constexpr vlm::TypeLibrary kTypeLibrary{MakeGuid("6B2E9A41-3C7D-4E58-8F10-2A4B6C8D0E93"),
                                        "Velmora Perl engine 1.0 Type Library"};

const vlm::ObjectMap objectMap{
    vlm::ObjectEntryFor<PerlEngine>(CLSID_PerlScript, "Velmora.PerlScript.1", "Velmora.PerlScript",
                                    "Velmora Perl Script Engine"),
};

} // namespace

// The interpreters cannot be unloaded once started.
VLM_SERVER_ENTRY_POINTS(kTypeLibrary, false)
