/*
 * Turns a stored connection string into the one to open, and seals passwords again before a string
 * goes back into a descriptor. Opening rewrites the caller's string step by step (passwords, root
 * path, placeholders), so its content counts only when the returned text is empty.
 */
#include "database/EffectiveConnection.h"

#include "database/ConnectionPassword.h"
#include "database/DatabaseConnection.h"
#include "framework/text/BstrText.h"
#include "framework/variables/Placeholders.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

std::string KVBEffectiveConnectionString(const std::string& stored,
                                         const std::function<std::string(const std::string&)>& valueOf,
                                         std::string& effective) {
    effective = stored;
    if (std::string problem = KVBOpenConnectionPasswords(effective); !problem.empty())
        return "The connection string's password cannot be opened: " + problem;
    effective = KVBExpandRootPath(effective);
    // Without a placeholder, or a NUL where the scans below stop, the string stands as it is.
    if (effective.find("<%") == std::string::npos && effective.find('\0') == std::string::npos)
        return std::string();
    // Values are checked before they are filled in, because afterwards a ";" from a value looks
    // like one of the string's own: "x;Mode=1" would add a setting.
    if (const std::string name = KVBUnsafeConnectionPlaceholder(effective, valueOf); !name.empty())
        return "The value of <%" + name +
               "%> holds \";\", \"=\", a quote or a brace, which the connection string does not take";
    KVBVariableMap values;
    KVBCollectVariablesToMap(effective.c_str(), values);
    for (auto& [name, value] : values)
        value = valueOf(name);
    effective = KVBExpandMapVariables(effective.c_str(), values);
    return std::string();
}

HRESULT KVBPutSealedConnectionString(IKVBComponent* descriptor, BSTR text) {
    if (!descriptor)
        return S_OK;
    std::string sealed = vlm::WideToAnsi(vlm::Bstr(text).View());
    // A null text takes this branch too, so the descriptor receives the null itself, not an empty
    // string.
    if (!KVBSealConnectionPasswords(sealed).empty() || !text)
        return descriptor->put_String(text), S_OK;
    descriptor->put_String(KVBBstrText(sealed).Get());
    return S_OK;
}
