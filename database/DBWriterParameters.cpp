// Dynamic binding of Database Access: the values of the "SQLVariables" lines into the statement's
// "?" parameters, in line order.
#include "database/DBWriterRun.h"
#include "database/InlineTextFit.h"
#include "database/OLEDBException.h"
#include "framework/host/DebugOutput.h"
#include "framework/variables/ValueExchange.h"
#include "platform/win32/CodePage.h"

#include <cstring>

void CKVBDBWriter::BindDynamicParameters(RunState& run, ICommand* command) {
    IOpenRowset* session = run.connection.Session();
    ComPtr<ICommandWithParameters> parameters;
    KVBThrowIfOLEDBFailed(QueryInterfaceTo(command, parameters), session, IOpenRowset::iid);
    std::u16string type = u"DBTYPE_LONGVARCHAR";
    std::vector<std::u16string> names;
    for (std::size_t k = 0; k < lineVariables_.size(); ++k)
        names.push_back(vlm::AnsiToWide(k < run.columns.size() ? run.columns[k] : std::string()));
    std::vector<DB_UPARAMS> ordinals;
    std::vector<DBPARAMBINDINFO> infos;
    for (std::size_t k = 0; k < names.size(); ++k) {
        ordinals.push_back(k + 1);
        infos.push_back({type.data(), names[k].data(), ~DBLENGTH{0}, DBPARAMFLAGS_ISINPUT, 0, 0});
    }
    KVBThrowIfOLEDBFailed(parameters->SetParameterInfo(infos.size(), ordinals.data(), infos.data()), session,
                          IOpenRowset::iid);
    ComPtr<ICommandPrepare> prepare;
    KVBThrowIfOLEDBFailed(QueryInterfaceTo(command, prepare), session, IOpenRowset::iid);
    KVBThrowIfOLEDBFailed(prepare->Prepare(0), session, IOpenRowset::iid);
    KVBThrowIfOLEDBFailed(run.parameters.BindParameters(command), session, IOpenRowset::iid);
}

bool CKVBDBWriter::FillParameter(RunState& run, std::size_t index) {
    IOpenRowset* session = run.connection.Session();
    const KVBBoundPart* part = run.parameters.Find(index + 1);
    if (!part)
        throw COLEDBException(session, IOpenRowset::iid);
    run.trace.Line("PARAM: " + std::to_string(index) + " TYPE: " + std::to_string(part->type));
    const std::string& name = lineVariables_[index];
    vlm::Variant value;
    if (IDispatch* variable = VariableObject(name))
        GetVariableValueEx(variable, value.Get());
    // An unattended run must not wait on a dialog: the run fails with a log entry instead.
    if (value.Type() != VT_BSTR)
        throw KVBDBWriterRefused{"Invalid variable type for DatabaseAccess: the variable " + name +
                                 " holds no text"};
    BSTR text = value.Get()->bstrVal;
    const std::u16string wide(vlm::Bstr(text).View());
    DBLENGTH length = 0;
    auto warnCut = [&](std::size_t kept, std::size_t whole) {
        if (kept < whole)
            WriteDebugLine("Warning",
                           ("The value of " + name + " is cut to " + std::to_string(kept) + " of its " +
                            std::to_string(whole) + " characters, the parameter's size")
                               .c_str(),
                           nullptr);
    };
    switch (part->type) {
    case DBTYPE_WSTR: {
        run.trace.Block(("BIND WSTR PARAM, PARAM SIZE=" + std::to_string(part->maxLength)).c_str(), name,
                        vlm::WideToAnsi(wide));
        const std::size_t n = KVBInlineTextFit(wide, part->maxLength);
        warnCut(n, wide.size());
        auto* place = run.parameters.At<OLECHAR>(part->value);
        std::memcpy(place, wide.data(), n * sizeof(OLECHAR));
        place[n] = u'\0';
        length = n * sizeof(OLECHAR);
        break;
    }
    case DBTYPE_STR: {
        const std::string ansi = vlm::WideToAnsi(wide);
        run.trace.Block(("BIND STR PARAM, PARAM SIZE=" + std::to_string(part->maxLength)).c_str(), name,
                        ansi);
        const std::size_t n = KVBInlineTextFit(ansi, part->maxLength);
        warnCut(n, ansi.size());
        auto* place = run.parameters.At<char>(part->value);
        std::memcpy(place, ansi.data(), n);
        place[n] = '\0';
        length = n;
        break;
    }
    case DBTYPE_IUNKNOWN: {
        *run.parameters.At<ISequentialStream*>(part->value) = nullptr;
        const DBTYPE own = part->ownType == DBTYPE_WSTR ? DBTYPE_WSTR : DBTYPE_STR;
        const std::string ansi = vlm::WideToAnsi(wide);
        run.trace.Block(own == DBTYPE_WSTR ? "BIND IUNKNOWN PARAM TO WSTR" : "BIND IUNKNOWN PARAM TO STR",
                        name, ansi);
        if (text) {
            auto stream = std::make_unique<CISSHelper>();
            ULONG written = 0;
            if (own == DBTYPE_WSTR)
                stream->Write(wide.data(), static_cast<ULONG>(wide.size() * sizeof(OLECHAR)), &written);
            else
                stream->Write(ansi.data(), static_cast<ULONG>(ansi.size()), &written);
            length = written;
            *run.parameters.At<ISequentialStream*>(part->value) = stream.get();
            run.streams.push_back(std::move(stream));
        }
        break;
    }
    default:
        run.trace.Line("!!! UNSUPPORTED PARAMETER TYPE !!!");
        return false;
    }
    run.parameters.Length(*part) = length;
    run.parameters.Status(*part) = length == 0 ? DBSTATUS_S_ISNULL : DBSTATUS_S_OK;
    return true;
}
