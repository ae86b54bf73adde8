// The senders' sheets driven offscreen: a component made new, its settings stored before the sheet
// runs, the pages and the attachment grid found by the user, the MIME classes that "Load Message ..."
// creates served in-process.
#pragma once

#include "framework/persistence/CustomProperty.h"
#include "framework/ui/GridPage.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"
#include "senders/SenderPassword.h"
#include "vortane/ContentType.h"
#include "vortane/HeaderCharset.h"
#include "vortane/Mailbox.h"
#include "vortane/Mailboxes.h"
#include "vortane/MessageParameters.h"
#include "vortane/MessagePart.h"
#include "vortane/MessageParts.h"

#include <QTabWidget>

#include <algorithm>
#include <string>
#include <vector>

// Base for the sender sheet tests, with T the component under test. A test calls New, stores
// settings, runs Configure with a function that plays the user, and then reads back what is
// stored. The base class depends on T, so its members need this-> to be found.
template <class T> class SenderSheet : public ComponentSheet<T, IKVBProcessor> {
public:
    // Selects the tab before handing out its widget, so a call also shows that page and leaves the
    // one before. This matters where a page behaves differently once shown, such as the time
    // limit. The index must be that of an existing tab.
    static QWidget& Page(QDialog& sheet, int index) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        tabs->setCurrentIndex(index);
        return *tabs->widget(index);
    }
    static std::vector<std::string> TabTitles(QDialog& sheet) {
        std::vector<std::string> titles;
        auto* tabs = sheet.findChild<QTabWidget*>();
        for (int i = 0; tabs && i < tabs->count(); ++i)
            titles.push_back(tabs->tabText(i).toStdString());
        return titles;
    }
    // The control with this id must be a grid: a failed cast is reported, but the result is
    // dereferenced all the same.
    static CKVBGridPage& Grid(QWidget& page, int id) {
        auto* grid =
            dynamic_cast<CKVBGridPage*>(vlm::ui::Window::FromWidget(vlm::ui::FindControl(&page, id)));
        EXPECT_NE(grid, nullptr);
        return *grid;
    }
    static std::vector<std::string> Rows(CKVBGridPage& grid) {
        std::vector<std::string> rows;
        // Row 0 holds the column heading. The grid's empty last row is included, so two
        // attachments give three entries.
        for (int row = 1; row < grid.GetRowCount(); ++row)
            rows.push_back(grid.GetItemText(row, 0));
        return rows;
    }

    ComPtr<IKVBPropertyArray> Properties() {
        ComPtr<IKVBPropertyArray> properties;
        this->Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        return properties;
    }
    // Text is stored as a wide string and shows up in single quotes in Items, while a number
    // stored through the other overload shows without them.
    void Store(const char* name, const std::string& text) {
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
        put_CustomProperty(Properties().Get(), name, value.Get());
    }
    void Store(const char* name, LONG number) {
        vlm::Variant value(number);
        put_CustomProperty(Properties().Get(), name, value.Get());
    }
    // "name=value" in the order the properties were made.
    std::vector<std::u16string> Items() { return vlm::test::Items(this->Descriptor().Get()); }
    // The stored value of name as Items shows it; "(none)" when there is no such property.
    std::string StoredText(const std::string& name) {
        // The "=" is part of the prefix, so a name never matches a longer one that starts the same
        // way. For "Port" the item "Port=587" gives "587". The items are read anew on each call
        // and show the present state.
        for (const std::u16string& item : Items())
            if (vlm::WideToAnsi(item).rfind(name + "=", 0) == 0)
                return vlm::WideToAnsi(item).substr(name.size() + 1);
        return "(none)";
    }
    // The password the stored "Password" opens to.
    std::string StoredPassword() {
        std::string text = StoredText("Password");
        // Takes off the quotes that Items puts around text. The "(none)" of a missing property has
        // no quotes and is passed on unchanged.
        if (text.size() >= 2 && text.front() == '\'')
            text = text.substr(1, text.size() - 2);
        std::string password;
        // An empty result is what the call must return here; the opened password comes back
        // through the second argument.
        EXPECT_EQ(KVBOpenStoredPassword(text, password), "");
        return password;
    }

    // As members of the fixture these exist before the test body starts and last until it has
    // ended, so the classes can be created while a sheet runs. Another class that loading a
    // message comes to create needs its own line here.
    ScopedClass partClass = ScopedClass::Of<CKVBMessagePart>(CLSID_KVBMessagePart);
    ScopedClass partsClass = ScopedClass::Of<CKVBMessageParts>(CLSID_KVBMessageParts);
    ScopedClass parametersClass = ScopedClass::Of<CKVBMessageParameters>(CLSID_KVBMessageParameters);
    ScopedClass mailboxClass = ScopedClass::Of<CKVBMessageMailbox>(CLSID_KVBMessageMailbox);
    ScopedClass mailboxesClass = ScopedClass::Of<CKVBMessageMailboxes>(CLSID_KVBMessageMailboxes);
    ScopedClass headerCharsetClass = ScopedClass::Of<CKVBHeaderCharset>(CLSID_KVBHeaderCharset);
    ScopedClass contentTypeClass = ScopedClass::Of<CKVBMessageContentType>(CLSID_KVBMessageContentType);
};
