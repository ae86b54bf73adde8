// CKVBDataLinkDialog: "Data Link Properties", the dialog behind the data-link object's prompt. The
// user picks an ODBC data source name or a driver (both from the driver manager's lists) with further
// connection attributes, a user name and a password, and may try the connection. On OK initString
// becomes the built string with its password sealed (ConnectionPassword.h); whatever the user leaves
// alone, "<%VLMROOT%>" included, is kept as it stood.
#pragma once

#include "platform/ui/Dialog.h"

#include <string>

inline constexpr int IDC_KVB_DATA_LINK_USE_NAME = 2001;
inline constexpr int IDC_KVB_DATA_LINK_NAME = 2002;
inline constexpr int IDC_KVB_DATA_LINK_USE_DRIVER = 2003;
inline constexpr int IDC_KVB_DATA_LINK_DRIVER = 2004;
inline constexpr int IDC_KVB_DATA_LINK_ATTRIBUTES = 2005;
inline constexpr int IDC_KVB_DATA_LINK_USER = 2006;
inline constexpr int IDC_KVB_DATA_LINK_PASSWORD = 2007;
inline constexpr int IDC_KVB_DATA_LINK_TEST = 2008;

class CKVBDataLinkDialog final : public vlm::ui::Dialog {
public:
    explicit CKVBDataLinkDialog(std::string text);

    std::string initString;

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnOK() override;

private:
    // The string the controls describe, password in plain text.
    std::string Built() const;
    void TestConnection();
    void ShowMode();

    BOOL useDriver_ = TRUE;
    std::string dataSourceName_;
    std::string driver_;
    std::string attributes_;
    std::string user_;
    std::string password_;
};

// Makes CKVBDataLinkDialog the data-link object's prompt when no other prompt is installed.
void KVBInstallDataLinkDialog();
