// The Tcl language engine's library: the engine class under CLSID_TclScript and its entry points.
#include "platform/atl/ObjectMap.h"
#include "platform/atl/Registration.h"
#include "platform/atl/ServerEntryPoints.h"
#include "platform/scripting/ActiveScriptEngine.h"
#include "platform/scripting/LanguageClassIds.h"
#include "platform/tcl/TclLanguage.h"

namespace {

class TclEngine final : public vlm::scripting::ActiveScriptEngine<TclEngine> {
public:
    static constexpr const char16_t* languageName = u"TclScript";
    static std::unique_ptr<vlm::scripting::ScriptLanguage>
    NewLanguage(vlm::scripting::ScriptFailure& failure) {
        return vlm::tcl::TclLanguage::Create(failure);
    }
};

constexpr vlm::TypeLibrary kTypeLibrary{MakeGuid("9D4F1B62-7A3E-4C85-B0D2-6E8F1A3C5B74"),
                                        "Velmora Tcl engine 1.0 Type Library"};

const vlm::ObjectMap objectMap{
    vlm::ObjectEntryFor<TclEngine>(CLSID_TclScript, "Velmora.TclScript.1", "Velmora.TclScript",
                                   "Velmora Tcl Script Engine"),
};

} // namespace

// Interpreters may outlive their engines.
VLM_SERVER_ENTRY_POINTS(kTypeLibrary, false)
