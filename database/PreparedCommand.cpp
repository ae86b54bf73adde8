/*
 * Builds a prepared command on an open session, one interface at a time, and can ask the provider
 * for an updatable result. The first function throws on failure, the second returns the HRESULT.
 * The properties shape the rowset a later Execute opens, so they must be requested before it.
 */
#include "database/PreparedCommand.h"

#include "database/OLEDBException.h"
#include "platform/win32/CodePage.h"

ComPtr<IUnknown> KVBPrepareCommand(IOpenRowset* session, const std::string& sql) {
    ComPtr<IDBCreateCommand> creator;
    KVBThrowIfOLEDBFailed(QueryInterfaceTo(session, creator), session, IOpenRowset::iid);
    ComPtr<IUnknown> created;
    KVBThrowIfOLEDBFailed(
        creator->CreateCommand(nullptr, ICommandText::iid, created.ReleaseAndGetAddressOf()), session,
        IOpenRowset::iid);
    ComPtr<ICommandText> text;
    KVBThrowIfOLEDBFailed(created.As(text), session, IOpenRowset::iid);
    KVBThrowIfOLEDBFailed(text->SetCommandText(DBGUID_DEFAULT, vlm::AnsiToWide(sql).c_str()), session,
                          IOpenRowset::iid);
    ComPtr<ICommandPrepare> prepare;
    KVBThrowIfOLEDBFailed(created.As(prepare), session, IOpenRowset::iid);
    // Zero gives no estimate of how often the command will run, leaving that choice to the
    // provider.
    KVBThrowIfOLEDBFailed(prepare->Prepare(0), session, IOpenRowset::iid);
    return created;
}

HRESULT KVBRequestChangeableRowset(IUnknown* command) {
    // Zeroing also sets dwOptions to 0, which is DBPROPOPTIONS_REQUIRED: the properties are
    // demanded, not merely preferred.
    DBPROP properties[2] = {};
    properties[0].dwPropertyID = DBPROP_IRowsetChange;
    properties[0].vValue.vt = VT_BOOL;
    properties[0].vValue.boolVal = VARIANT_TRUE;
    properties[1].dwPropertyID = DBPROP_UPDATABILITY;
    properties[1].vValue.vt = VT_I4;
    properties[1].vValue.lVal = DBPROPVAL_UP_CHANGE | DBPROPVAL_UP_DELETE | DBPROPVAL_UP_INSERT;
    DBPROPSET set{properties, 2, DBPROPSET_ROWSET};
    ComPtr<ICommandProperties> commandProperties;
    HRESULT hr = QueryInterfaceTo(command, commandProperties);
    if (SUCCEEDED(hr))
        hr = commandProperties->SetProperties(1, &set);
    return hr;
}
