// The Ruby language engine's library: the engine class under CLSID_RubyScript and its entry points.
#include "platform/atl/ObjectMap.h"
#include "platform/atl/Registration.h"
#include "platform/atl/ServerEntryPoints.h"
#include "platform/ruby/RubyLanguage.h"
#include "platform/scripting/ActiveScriptEngine.h"
#include "platform/scripting/LanguageClassIds.h"

namespace {

class RubyEngine final : public vlm::scripting::ActiveScriptEngine<RubyEngine> {
public:
    static constexpr const char16_t* languageName = u"RubyScript";
    static std::unique_ptr<vlm::scripting::ScriptLanguage>
    NewLanguage(vlm::scripting::ScriptFailure& failure) {
        return vlm::ruby::RubyLanguage::Create(failure);
    }
};

constexpr vlm::TypeLibrary kTypeLibrary{MakeGuid("D15B4AB5-ED59-4CFD-A99A-D0B63A44173B"),
                                        "Velmora Ruby engine 1.0 Type Library"};

const vlm::ObjectMap objectMap{
    vlm::ObjectEntryFor<RubyEngine>(CLSID_RubyScript, "Velmora.RubyScript.1", "Velmora.RubyScript",
                                    "Velmora Ruby Script Engine"),
};

} // namespace

// Ruby's thread runs this library's code until the process ends.
VLM_SERVER_ENTRY_POINTS(kTypeLibrary, false)
