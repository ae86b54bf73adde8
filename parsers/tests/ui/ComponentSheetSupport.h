// A component read from its component text, configured through its sheet by the stand-in user, and
// written back as text: the fixture of the sheet tests of the parsers, iterators and modifiers.
#pragma once

#include "filters/tests/ui/PageTestSupport.h"
#include "framework/layers/KindInterfaces.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/tests/TextTestObjects.h"
#include "framework/text/TextBuffer.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <utility>

// text with its first occurrence of from replaced by to (a failure when there is none).
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

inline std::string ComboText(QWidget& window, int id) {
    return Control<QComboBox>(window, id)->currentText().toStdString();
}
inline std::string EditText(QWidget& window, int id) {
    if (auto* line = Control<QLineEdit>(window, id))
        return line->text().toStdString();
    return Control<QTextEdit>(window, id)->toPlainText().toStdString();
}
inline void SetText(QWidget& window, int id, const char* text) {
    if (auto* line = Control<QLineEdit>(window, id))
        line->setText(text);
    else
        Control<QTextEdit>(window, id)->setPlainText(text);
}

// T: the component class; Kind: its dispatch interface, which hands out the descriptor.
template <class T, class Kind> class ComponentSheet : public testing::Test {
public:
    // The component as this text describes it.
    void Load(const std::string& text) {
        ComPtr<IStream> stream = StreamOf(text);
        CKVBTextBuffer<256> header;
        header.ReadStreamLine(stream.Get());
        ASSERT_EQ(IKVBPersistTextStream_GetComponent(stream.Get(), header.CStr(), nullptr,
                                                     component.ReleaseAndGetAddressOf()),
                  S_OK);
        ASSERT_EQ(Saved(), text) << "the fixture is written as the component saves itself";
    }
    // A new component of the class.
    void New() {
        ASSERT_EQ(CoCreateInstance(T::clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(component.ReleaseAndGetAddressOf())),
                  S_OK);
    }
    // Configure with the flags word, the user being driver; the flags word after it.
    LONG Configure(LONG flags, vlm::ui::ModalDriver driver, IUnknown* context = nullptr) {
        vlm::ui::testing::ScopedModalDriver user(std::move(driver));
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(component.Get(), ui), S_OK);
        EXPECT_EQ(ui->Configure(context, &flags), S_OK);
        return flags;
    }
    std::string Saved() {
        ComPtr<IStream> text = StreamOf("");
        EXPECT_EQ(IKVBPersistTextStream_SaveComponent(text.Get(), component.Get(), nullptr, 0), S_OK);
        return TextOf(text.Get());
    }
    ComPtr<IKVBComponent> Descriptor() {
        ComPtr<Kind> kind;
        ComPtr<IKVBComponent> descriptor;
        if (SUCCEEDED(QueryInterfaceTo(component.Get(), kind)))
            kind->get_Component(descriptor.ReleaseAndGetAddressOf());
        return descriptor;
    }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ScopedClass componentClass = ScopedClass::Of<T>(T::clsid);
    ComPtr<IUnknown> component;
};
