// What the spreadsheet pages' tests share: the components' fixture (the real stand-in, openpyxl
// workbooks) with a stand-in user answering the configuration sheet, and the pages' controls read and
// set by their ids.
#pragma once

#include "filters/tests/ui/PageTestSupport.h"
#include "framework/layers/KindInterfaces.h"
#include "framework/layers/UserInterface.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiDriving.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/tests/components/ExcelComponentTestSupport.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>

#include <string>
#include <vector>

namespace excel_page_test {

class ExcelPageFixture : public excel_component_test::ExcelComponentFixture {
protected:
    ComPtr<IUnknown> New(REFCLSID clsid) {
        ComPtr<IUnknown> component;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(component.ReleaseAndGetAddressOf())),
                  S_OK);
        return component;
    }
    // Configure with OK enabled, the user being driver; the flags word after it.
    static LONG Configure(IUnknown* component, vlm::ui::ModalDriver driver) {
        vlm::ui::testing::ScopedModalDriver user(std::move(driver));
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(component, ui), S_OK);
        LONG flags = 1;
        EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
        return flags;
    }
    static LONG Flags(IUnknown* component) {
        LONG flags = 0;
        DescriptorOf(component)->get_Flags(&flags);
        return flags;
    }
    static std::string Custom(IUnknown* component, const char* name) {
        return KVBExcelCustomText(DescriptorOf(component).Get(), name);
    }
    static LONG CustomLong(IUnknown* component, const char* name) {
        return KVBExcelCustomLong(DescriptorOf(component).Get(), name);
    }
    // Whether the custom property is there at all, without creating it.
    static bool HasCustom(IUnknown* component, const char* name) {
        ComPtr<IKVBPropertyArray> properties;
        DescriptorOf(component)->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value;
        return properties &&
               SUCCEEDED(properties->get_ItemByName(Text(name).Get(), value.ReleaseAndGetAddressOf())) &&
               value.Type() != VT_EMPTY;
    }
    static void SetPath(IUnknown* component, const std::string& path) {
        DescriptorOf(component)->put_String(Text(path).Get());
    }
    // The box texts shown so far.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const vlm::MessageBoxRequest& box : boxes.Boxes())
            texts.push_back(box.caption + ": " + box.text);
        return texts;
    }
};

// Makes page index the current one and answers its window.
inline QWidget& Page(QDialog& sheet, int index) {
    auto* tabs = sheet.findChild<QTabWidget*>();
    tabs->setCurrentIndex(index);
    return *tabs->currentWidget();
}

inline std::vector<std::string> Entries(QWidget& page, int id) {
    std::vector<std::string> entries;
    auto* list = Control<QComboBox>(page, id);
    for (int i = 0; i < list->count(); ++i)
        entries.push_back(list->itemText(i).toStdString());
    return entries;
}

inline int Selected(QWidget& page, int id) {
    return Control<QComboBox>(page, id)->currentIndex();
}

inline void SetText(QWidget& page, int id, const char* text) {
    if (auto* line = Control<QLineEdit>(page, id))
        line->setText(text);
    else
        Control<QTextEdit>(page, id)->setPlainText(text);
}

inline void SetChecked(QWidget& page, int id, bool on) {
    auto* box = Control<QAbstractButton>(page, id);
    if (box->isChecked() != on)
        box->click();
}

inline vlm::ui::GridCtrl& Grid(QWidget& page, int id) {
    return *dynamic_cast<vlm::ui::GridCtrl*>(vlm::ui::Window::FromWidget(vlm::ui::FindControl(&page, id)));
}

// The first column of the grid's data rows.
inline std::vector<std::string> Rows(QWidget& page, int id) {
    vlm::ui::GridCtrl& grid = Grid(page, id);
    std::vector<std::string> rows;
    for (int row = 1; row < grid.GetRowCount(); ++row)
        rows.push_back(grid.GetItemText(row, 0));
    return rows;
}

} // namespace excel_page_test
