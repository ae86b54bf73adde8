// CvlmprobeDlg: the main dialog ("Example how to use VLM automation from MFC applications"): the host's
// rules in a drop-down list (1000), Connect (1001) and Disconnect (1002), the rows of data events in a
// report list (1003), "Adjust Columns Width" (1004) and Exit (2). Controls carry their ids.
//
// Not connected (cookie 0: Connect enabled when there are rules, Disconnect disabled) -> connected
// (cookie not 0: the other way round) -> not connected, by Disconnect or when the dialog closes.
// Every button makes its own call to the host (HostApplication.h). A failed call is shown in a message
// box and the dialog goes on; a host that is not running leaves the list empty and disabled, and a host
// that ends while connected is reported and leaves the dialog not connected. A host that still runs but
// dropped the subscription (its event went unanswered too long) is reported so, and Connect is enabled.
//
// The window carries icon 128. Its system menu (the dialog's context menu, or Alt+Space) holds Close and,
// after a separator, the about box (AboutDialog.h).
//
// Each data event adds one row; each value goes under its name's column, made when the name first
// arrives. Only one-dimensional text arrays are read, and only as many elements as the event's count
// and both arrays have; an event whose names or values are not such an array adds nothing.
#pragma once

#include "framework/interfaces/MessageInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

#include <QDialog>
#include <QPoint>

#include <map>
#include <string>

class QComboBox;
class QPushButton;
class QTableWidget;
class CvlmprobeDlg;

// The dialog's IVLMEvents sink, reached by the host through Invoke; it lives as long as the host holds
// it, the dialog maybe not.
class CvlmprobeSink final : public vlm::ComClass<CvlmprobeSink, vlm::DispatchImpl<IVLMEvents>> {
public:
    explicit CvlmprobeSink(CvlmprobeDlg* dialog) : dialog_(dialog) {}
    // retval is left as the host passed it; rule and message are not used.
    HRESULT OnData(IDispatch* rule, IDispatch* message, LONG count, VARIANT names, VARIANT values,
                   LONG* retval) override;
    void Forget() { dialog_ = nullptr; }

private:
    CvlmprobeDlg* dialog_;
};

class CvlmprobeDlg : public QDialog {
public:
    static constexpr int IDC_RULES = 1000, IDC_CONNECT = 1001, IDC_DISCONNECT = 1002, IDC_LIST = 1003,
                         IDC_ADJUST = 1004, IDC_EXIT = 2;
    // The column width a new column gets, in pixels.
    static constexpr int kColumnWidth = 100;

    // Reads the host's rules (OnInitDialog).
    explicit CvlmprobeDlg(QWidget* parent = nullptr);
    ~CvlmprobeDlg() override;

    void OnConnect();
    void OnDisconnect();
    void OnAdjustColumns();
    void OnData(LONG count, const VARIANT& names, const VARIANT& values);
    int ColumnFor(const std::u16string& name);
    int AddRow();

    // The connection that held the subscription has ended: the host has gone, or it dropped the sink.
    void OnHostGone();

    // Shows the system menu at a screen point and carries out what is chosen.
    void ShowSystemMenu(QPoint screenPoint);
    // A system-menu command: the about box, or Close.
    void OnSysCommand(UINT id);

    ULONG Cookie() const { return cookie_; }
    // Disconnects before the dialog goes.
    void done(int result) override;

private:
    void OnInitDialog();
    void ShowError(const std::string& text);

    QComboBox* rules_;
    QPushButton* connect_;
    QPushButton* disconnect_;
    QPushButton* adjust_;
    QTableWidget* list_;
    ULONG cookie_ = 0;
    std::map<std::u16string, int> columns_;
    ComPtr<CvlmprobeSink> sink_;
};
