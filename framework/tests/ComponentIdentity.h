// What a new component answers of itself, for the tests of each component class.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/layers/UserInterface.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>

struct ComponentIdentity {
    const char* title;
    const char* internalName;
    LONG category;
    LONG commandId;
    const char* helpPath;
};

// Its descriptor's names and category, safeable but not yet safe, the command and help page of its user
// interface, whose Close is not for components. Call through ASSERT_NO_FATAL_FAILURE.
inline void ExpectIdentity(IUnknown* component, IKVBComponent* descriptor,
                           const ComponentIdentity& expected) {
    vlm::Bstr text;
    descriptor->get_RenderTitle(text.ReleaseAndGetAddressOf());
    EXPECT_EQ(vlm::WideToAnsi(text.View()), expected.title);
    descriptor->get_InternalScriptName(text.ReleaseAndGetAddressOf());
    EXPECT_EQ(vlm::WideToAnsi(text.View()), expected.internalName);
    LONG category = 0, safeable = 0, safe = -1, command = 0;
    descriptor->get_Category(&category);
    descriptor->get_IsSafeable(&safeable);
    descriptor->get_Safe(&safe);
    EXPECT_EQ(category, expected.category);
    EXPECT_EQ(safeable, 1);
    EXPECT_EQ(safe, 0);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(component, ui), S_OK);
    ui->GetCommandId(&command);
    EXPECT_EQ(command, expected.commandId);
    ui->GetHelpPath(text.ReleaseAndGetAddressOf());
    EXPECT_EQ(vlm::WideToAnsi(text.View()), expected.helpPath);
    EXPECT_EQ(ui->Close(), E_NOTIMPL);
}
