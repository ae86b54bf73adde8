// What the sheet tests of the iterators and modifiers share: a component loaded from its text form,
// served in this process in a temporary home (the sheets keep their size in the registry), its
// Configure answered by a stand-in user, and its settings read back.
#pragma once

#include "filters/tests/ui/PageTestSupport.h"
#include "framework/layers/UserInterface.h"
#include "framework/persistence/PersistTextStream.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/ComponentTestSupport.h"
#include "iterators/tests/IteratorTestSupport.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QTabWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class LoadedComponentSheet : public IteratorFixture {
protected:
    // The component of one "component {CLSID}" block, lines joined by CR LF.
    static ComPtr<IUnknown> Load(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        ComPtr<IStream> stream = StreamOf(text);
        CKVBTextBuffer<256> header;
        header.ReadStreamLine(stream.Get());
        ComPtr<IUnknown> component;
        EXPECT_EQ(IKVBPersistTextStream_GetComponent(stream.Get(), header.CStr(), nullptr,
                                                     component.ReleaseAndGetAddressOf()),
                  S_OK)
            << text;
        return component;
    }
    static std::string Saved(IUnknown* component) {
        ComPtr<IStream> stream = StreamOf("");
        EXPECT_EQ(IKVBPersistTextStream_SaveComponent(stream.Get(), component, nullptr, 0), S_OK);
        return TextOf(stream.Get());
    }
    template <class Kind> static ComPtr<IKVBComponent> DescriptorOf(IUnknown* component) {
        ComPtr<Kind> kind;
        ComPtr<IKVBComponent> descriptor;
        EXPECT_EQ(QueryInterfaceTo(component, kind), S_OK);
        if (kind)
            kind->get_Component(descriptor.ReleaseAndGetAddressOf());
        return descriptor;
    }
    // An iterator's text (get_Name, get_Number, get_SourceName ...), its Source, its Flags and its
    // descriptor's custom properties.
    static std::string Text(IUnknown* component, HRESULT (IKVBIterator::*get)(BSTR*)) {
        ComPtr<IKVBIterator> iterator;
        QueryInterfaceTo(component, iterator);
        vlm::Bstr text;
        (iterator.Get()->*get)(text.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(text.View());
    }
    static LONG SourceOf(IUnknown* component) {
        ComPtr<IKVBIterator> iterator;
        QueryInterfaceTo(component, iterator);
        LONG source = -1;
        iterator->get_Source(&source);
        return source;
    }
    static LONG FlagsOf(IUnknown* component) {
        LONG flags = -1;
        DescriptorOf<IKVBIterator>(component)->get_Flags(&flags);
        return flags;
    }
    static std::vector<std::u16string> Properties(IUnknown* component) {
        return vlm::test::Items(DescriptorOf<IKVBIterator>(component).Get());
    }
    // Configure with the flags word given, the user being user; the flags word after it.
    static LONG Configure(IUnknown* component, LONG flags, vlm::ui::ModalDriver user,
                          IUnknown* context = nullptr) {
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(component, ui), S_OK);
        vlm::ui::testing::ScopedModalDriver driver(std::move(user));
        EXPECT_EQ(ui->Configure(context, &flags), S_OK);
        return flags;
    }
    // The page widget at position index of the sheet; its controls are found inside it only, as two
    // pages may use one id.
    static QWidget& PageOf(QDialog& sheet, int index) {
        auto* tabs = sheet.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        tabs->setCurrentIndex(index);
        return *tabs->widget(index);
    }
    // Whether a sheet of a component with that internal script name keeps its size.
    static bool KeepsSize(const std::string& internalName) {
        const std::string key = "Software\\Orvane\\Velmora\\" + internalName + "Dialog";
        LONG width = 0, height = 0;
        return KVBGetUserRegistryLong(key.c_str(), "Width", width) &&
               KVBGetUserRegistryLong(key.c_str(), "Height", height) && width > 0 && height > 0;
    }

    vlm::testing::TempHome home;
};
