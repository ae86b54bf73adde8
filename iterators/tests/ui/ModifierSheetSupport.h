// The modifier sheet tests' fixture: a modifier served in this process, loaded from its component
// text, configured with a stand-in user answering the sheet, and read back through its interfaces;
// and reading and setting the sheet's controls by their ids.
#pragma once

#include "filters/tests/ui/PageTestSupport.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/tests/TextTestObjects.h"
#include "framework/text/TextBuffer.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/testing/UiDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTabWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace modifier_sheets {

inline int Selected(QWidget& window, int id) {
    return Control<QComboBox>(window, id)->currentIndex();
}
inline std::string Text(QWidget& window, int id) {
    return Control<QTextEdit>(window, id)->toPlainText().toStdString();
}
// Makes page index the current one and answers its window: pages may use the same control ids.
inline QWidget& ShowPage(QWidget& window, int index) {
    auto* tabs = window.findChild<QTabWidget*>();
    tabs->setCurrentIndex(index);
    return *tabs->currentWidget();
}
inline std::vector<std::string> Tabs(QWidget& window) {
    std::vector<std::string> tabs;
    auto* tabWidget = window.findChild<QTabWidget*>();
    for (int i = 0; i < tabWidget->count(); ++i)
        tabs.push_back(tabWidget->tabText(i).toStdString());
    return tabs;
}
inline vlm::ui::GridCtrl& Grid(QWidget& window, int id) {
    return *dynamic_cast<vlm::ui::GridCtrl*>(vlm::ui::Window::FromWidget(vlm::ui::FindControl(&window, id)));
}
// The first column of the grid's data rows.
inline std::vector<std::string> Rows(QWidget& window, int id) {
    vlm::ui::GridCtrl& grid = Grid(window, id);
    std::vector<std::string> rows;
    for (int row = 1; row < grid.GetRowCount(); ++row)
        rows.push_back(grid.GetItemText(row, 0));
    return rows;
}
// The item data of every entry of a list, in order.
inline std::vector<LONG> ItemData(QWidget& window, int id) {
    auto* list = Control<QComboBox>(window, id);
    std::vector<LONG> data;
    for (int i = 0; i < list->count(); ++i)
        data.push_back(static_cast<LONG>(list->itemData(i).toULongLong()));
    return data;
}

// How a control follows the sheet when it grows: each of width, height and top either stays (No),
// grows (Yes) or is not looked at (Any).
enum class Change { No, Yes, Any };
struct Growth {
    int id;
    Change wider, taller, lower;
};

// Shows the sheet, grows it by 200 x 150 and checks each control; the grown size.
inline QSize ExpectGrowth(QDialog& window, const std::vector<Growth>& controls) {
    window.show();
    QApplication::processEvents();
    const auto geometry = [&](int id) { return vlm::ui::FindControl(&window, id)->geometry(); };
    std::vector<QRect> before;
    for (const Growth& control : controls)
        before.push_back(geometry(control.id));
    const QSize grown = window.size() + QSize(200, 150);
    window.resize(grown);
    QApplication::processEvents();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QRect after = geometry(controls[i].id);
        const auto expect = [&](const char* what, int from, int to, Change change) {
            if (change != Change::Any) {
                EXPECT_EQ(to > from, change == Change::Yes) << controls[i].id << " " << what;
            }
        };
        expect("width", before[i].width(), after.width(), controls[i].wider);
        expect("height", before[i].height(), after.height(), controls[i].taller);
        expect("top", before[i].y(), after.y(), controls[i].lower);
    }
    return grown;
}

// A text property line of the component text form: name='first line' with each further line quoted
// under the first quote.
inline std::string Quoted(const std::string& indent, const std::string& name, const std::string& text) {
    std::string out = indent + name + "='";
    const std::string continuation = "\r\n" + indent + std::string(name.size() + 1, ' ') + "'";
    for (const char c : text) {
        if (c == '\n')
            out += "'" + continuation;
        else if (c != '\r')
            out += c;
    }
    return out + "'\r\n";
}

// The settings a modifier is loaded from, set one by one: Stored().Flags(2).Source(6).
struct Stored {
    LONG flags = 0;
    std::string string;
    // Lines of the custom property block, e.g. "Method=1"; none: no block.
    std::vector<std::string> properties;
    LONG source = 0;
    std::string sourceName;
    std::string startText;
    std::string endText;

    Stored& Flags(LONG value) { return Set(flags, value); }
    Stored& String(std::string value) { return Set(string, std::move(value)); }
    Stored& Properties(std::vector<std::string> value) { return Set(properties, std::move(value)); }
    Stored& Source(LONG value) { return Set(source, value); }
    Stored& SourceName(std::string value) { return Set(sourceName, std::move(value)); }
    Stored& StartText(std::string value) { return Set(startText, std::move(value)); }
    Stored& EndText(std::string value) { return Set(endText, std::move(value)); }

private:
    template <class T, class V> Stored& Set(T& field, V&& value) {
        field = std::forward<V>(value);
        return *this;
    }
};

template <class Modifier, const CLSID& classId> class ModifierSheet : public testing::Test {
protected:
    // internalScriptName: the component's InternalScriptName, which names its sheet's size key.
    explicit ModifierSheet(std::string internalScriptName)
        : internalScriptName(std::move(internalScriptName)) {}

    void SetUp() override { Load(Stored()); }

    // The component loaded from the text form of stored.
    void Load(const Stored& stored) {
        std::string text = "component " + vlm::GuidToString(classId) + "\r\n{\r\n";
        text += " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n {\r\n";
        text += "  RenderTitle='Under test'\r\n  ScriptName='Modifier1'\r\n  Category=512\r\n";
        text += "  Flags=" + std::to_string(stored.flags) + "\r\n" + Quoted("  ", "String", stored.string);
        text += "  InternalScriptName='" + internalScriptName + "'\r\n";
        if (!stored.properties.empty()) {
            text += "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n  {\r\n";
            for (const std::string& line : stored.properties)
                text += "   " + line + "\r\n";
            text += "  }\r\n";
        }
        text += " }\r\n Source=" + std::to_string(stored.source) + "\r\n";
        text += Quoted(" ", "SourceName", stored.sourceName) + Quoted(" ", "StartText", stored.startText);
        text += Quoted(" ", "EndText", stored.endText) + "}\r\n";
        ComPtr<IStream> stream = StreamOf(text);
        CKVBTextBuffer<256> header;
        header.ReadStreamLine(stream.Get());
        ComPtr<IUnknown> loaded;
        ASSERT_EQ(IKVBPersistTextStream_GetComponent(stream.Get(), header.CStr(), nullptr,
                                                     loaded.ReleaseAndGetAddressOf()),
                  S_OK)
            << text;
        ASSERT_EQ(QueryInterfaceTo(loaded.Get(), modifier), S_OK);
        modifier->get_Component(descriptor.ReleaseAndGetAddressOf());
        ASSERT_TRUE(descriptor);
    }

    // Configure with flags, the user being driver; the flags word after it.
    LONG Configure(LONG flags, std::function<void(QDialog&)> driver, IUnknown* context = nullptr) {
        vlm::ui::testing::ScopedModalDriver user(std::move(driver));
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(modifier.Get(), ui), S_OK);
        EXPECT_EQ(ui->Configure(context, &flags), S_OK);
        return flags;
    }

    // The component's text form, for comparing before and after.
    std::string Saved() {
        ComPtr<IStream> text = StreamOf("");
        EXPECT_EQ(IKVBPersistTextStream_SaveComponent(text.Get(), modifier.Get(), nullptr, 0), S_OK);
        return TextOf(text.Get());
    }

    LONG Flags() { return vlm::test::Number(descriptor.Get(), &IKVBComponent::get_Flags); }
    std::string String() { return KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_String); }
    std::vector<std::u16string> Items() { return vlm::test::Items(descriptor.Get()); }
    LONG Source() {
        LONG source = -1;
        modifier->get_Source(&source);
        return source;
    }
    std::string Property(HRESULT (IKVBModifier::*get)(BSTR*)) {
        vlm::Bstr value;
        (modifier.Get()->*get)(value.ReleaseAndGetAddressOf());
        return KVBAnsiText(value.Get());
    }
    std::string SourceName() { return Property(&IKVBModifier::get_SourceName); }
    std::string StartText() { return Property(&IKVBModifier::get_StartText); }
    std::string EndText() { return Property(&IKVBModifier::get_EndText); }

    // The size the sheet opens with.
    QSize OpeningSize() {
        QSize size;
        Configure(1, [&](QDialog& window) {
            size = window.size();
            window.reject();
        });
        return size;
    }

    // The sheet's remembered size; false when none is stored.
    bool RememberedSize() {
        const std::string key = "Software\\Orvane\\Velmora\\" + internalScriptName + "Dialog";
        LONG width = 0, height = 0;
        return KVBGetUserRegistryLong(key.c_str(), "Width", width) &&
               KVBGetUserRegistryLong(key.c_str(), "Height", height) && width > 0 && height > 0;
    }

    const std::string internalScriptName;
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ScopedClass modifierClass = ScopedClass::Of<Modifier>(classId);
    ComPtr<IKVBModifier> modifier;
    ComPtr<IKVBComponent> descriptor;
};

} // namespace modifier_sheets
