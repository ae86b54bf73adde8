// The parameters of Database Access: with dynamic binding the values of the "SQLVariables" lines into
// the statement's own "?" markers, in line order; the texts of the literals that held placeholders into
// theirs.
#include "database/DBWriterRun.h"
#include "database/OLEDBException.h"
#include "framework/host/DebugOutput.h"
#include "framework/variables/ValueExchange.h"
#include "platform/win32/CodePage.h"

#include <optional>

void CKVBDBWriter::BindParameters(RunState& run, KVBDBWriterCommand& command,
                                  const KVBSqlStatement& statement) {
    KVBDynamicAccessor& parameters = command.parameters;
    const std::size_t count = parameters.Count();
    const std::size_t literals = statement.LiteralCount();
    // A literal's text bound at another marker than its own would land in the wrong place.
    if (literals > 0 && count != statement.markers.size())
        throw KVBDBWriterRefused{"The SQL statement has " + std::to_string(count) +
                                 " parameters where its text has " +
                                 std::to_string(statement.markers.size()) + " \"?\" markers"};
    const bool dynamic = run.flags & kKVBDBWriterDynamicBinding;
    // Markers past the lines stay NULL; lines past the markers are only outputs. The markers of a later
    // statement take the lines after those of the statements before it.
    const std::size_t first = std::min(run.nextLine, lineVariables_.size());
    const std::size_t lines =
        dynamic ? std::min(count > literals ? count - literals : 0, lineVariables_.size() - first) : 0;
    run.nextLine += dynamic ? statement.markers.size() - literals : 0;
    run.trace.Number("PARAMETERS COUNT", static_cast<long>(count));
    run.trace.Number("ACTUAL PARAMETERS COUNT", static_cast<long>(lines));
    std::size_t line = first;
    for (std::size_t p = 0; p < count; ++p) {
        const KVBBoundPart& part = parameters.Part(p);
        const std::size_t marker = part.ordinal - 1;
        if (marker < statement.markers.size() && statement.markers[marker].literal) {
            run.trace.Block("BIND LITERAL PARAM", std::to_string(marker), statement.markers[marker].text);
            parameters.FillText(part, statement.markers[marker].text, run.streams);
        } else if (line < first + lines) {
            FillParameter(run, command, line++, part);
        } else {
            parameters.FillText(part, std::nullopt, run.streams);
        }
    }
}

void CKVBDBWriter::FillParameter(RunState& run, KVBDBWriterCommand& command, std::size_t line,
                                 const KVBBoundPart& part) {
    if (run.trace.On())
        run.trace.Line("PARAM: " + std::to_string(part.ordinal - 1) + " TYPE: " + std::to_string(part.type));
    const std::string& name = lineVariables_[line];
    vlm::Variant value;
    if (IDispatch* variable = VariableObject(name))
        GetVariableValueEx(variable, value.Get());
    // A variable no parser filled holds nothing, as an empty one: both bind NULL. An unattended run must
    // not wait on a dialog: any other value fails the run with a log entry.
    if (value.Type() != VT_BSTR && value.Type() != VT_EMPTY && value.Type() != VT_NULL)
        throw KVBDBWriterRefused{"Invalid variable type for DatabaseAccess: the variable " + name +
                                 " holds no text"};
    std::string text = value.Type() == VT_BSTR ? KVBValueText(value.Get()->bstrVal) : std::string();
    std::size_t whole = text.size();
    switch (part.type) {
    case DBTYPE_WSTR:
        if (run.trace.On())
            run.trace.Block(("BIND WSTR PARAM, PARAM SIZE=" + std::to_string(part.maxLength)).c_str(), name,
                            text);
        whole = vlm::AnsiToWide(text).size();
        break;
    case DBTYPE_STR:
        if (run.trace.On())
            run.trace.Block(("BIND STR PARAM, PARAM SIZE=" + std::to_string(part.maxLength)).c_str(), name,
                            text);
        break;
    case DBTYPE_IUNKNOWN:
        run.trace.Block(part.ownType == DBTYPE_WSTR ? "BIND IUNKNOWN PARAM TO WSTR"
                                                    : "BIND IUNKNOWN PARAM TO STR",
                        name, text);
        break;
    default:
        // A provider that describes the marker as a number (the ODBC provider describes each as text): no
        // value goes there, and the run fails below rather than run the statement without it.
        run.trace.Line("!!! UNSUPPORTED PARAMETER TYPE !!!");
        break;
    }
    std::size_t kept = 0;
    if (!command.parameters.FillText(
            part, text.empty() ? std::nullopt : std::optional<std::string>(std::move(text)), run.streams,
            &kept))
        throw KVBDBWriterRefused{"The parameter for the variable " + name + " takes no text (type " +
                                 std::to_string(part.type) + ")"};
    if (kept < whole)
        WriteDebugLine("Warning",
                       ("The value of " + name + " is cut to " + std::to_string(kept) + " of its " +
                        std::to_string(whole) + " characters, the parameter's size")
                           .c_str(),
                       nullptr);
}
