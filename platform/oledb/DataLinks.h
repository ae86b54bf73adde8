// The data-link object (CLSID_DataLinks): IDataInitialize as the initialisation service answers it,
// and IDBPromptInitialize, whose PromptDataSource lets the user edit a data source's initialization
// string through the presenter installed here. The presenter lives with the user interface, which
// this layer does not link; without one PromptDataSource fails.
#pragma once

#include "platform/oledb/OleDb.h"

#include <functional>
#include <string>

namespace vlm::oledb {
// Edits initString in place: S_OK when the user accepted it, DB_E_CANCELED when not.
using DataLinkPresenter = std::function<HRESULT(std::string& initString)>;
// Installs presenter for the whole process; answers the one it replaces.
DataLinkPresenter SetDataLinkPresenter(DataLinkPresenter presenter);
bool HasDataLinkPresenter();
} // namespace vlm::oledb

namespace vlm {
// The class object the class registry serves for CLSID_DataLinks.
HRESULT GetDataLinksClassObject(REFIID iid, void** out);
} // namespace vlm
