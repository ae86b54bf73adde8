// The Python language engine's library: the engine class under CLSID_PytonScript and its entry points.
#include "platform/atl/ObjectMap.h"
#include "platform/atl/Registration.h"
#include "platform/atl/ServerEntryPoints.h"
#include "platform/python/PythonLanguage.h"
#include "platform/scripting/ActiveScriptEngine.h"
#include "platform/scripting/LanguageClassIds.h"

namespace {

class PythonEngine final : public vlm::scripting::ActiveScriptEngine<PythonEngine> {
public:
    static constexpr const char16_t* languageName = u"PythonScript";
    static std::unique_ptr<vlm::scripting::ScriptLanguage>
    NewLanguage(vlm::scripting::ScriptFailure& failure) {
        return vlm::python::PythonLanguage::Create(failure);
    }
};

constexpr vlm::TypeLibrary kTypeLibrary{MakeGuid("3F0B7C52-8E14-4A6D-9B21-5C7E0D4A8F16"),
                                        "Velmora Python engine 1.0 Type Library"};

const vlm::ObjectMap objectMap{
    vlm::ObjectEntryFor<PythonEngine>(CLSID_PytonScript, "Velmora.PythonScript.1", "Velmora.PythonScript",
                                      "Velmora Python Script Engine"),
};

} // namespace

// The interpreter cannot be unloaded once started.
VLM_SERVER_ENTRY_POINTS(kTypeLibrary, false)
