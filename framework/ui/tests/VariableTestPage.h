// A page with every variable-aware control, subclassed when the page is created, and the fixture
// that shows it in a sheet over a fake rule.
#pragma once

#include "framework/ui/Edit.h"
#include "framework/ui/PropertySheet.h"
#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"
#include "framework/ui/tests/FakeRule.h"
#include "platform/ui/ControlId.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

inline constexpr int IDC_TEMPLATE = 2001;
inline constexpr int IDC_SCRIPT = 2002;
inline constexpr int IDC_VARIABLE_NAME = 2003;
inline constexpr int IDC_VARIABLE_GROUP = 2004;
inline constexpr int IDC_VARIABLE_RICH = 2005;

// The widgets and their wrappers are made in two steps: CreateControls builds plain Qt widgets
// with ids, and OnInitDialog attaches the member wrappers to them by those ids.
class CKVBVariableTestPage : public CKVBVariablePage {
public:
    CKVBVariableTestPage() : CKVBVariablePage("Variables") {}

    // These members own no widget of their own at first; the behaviour under test starts once they
    // are attached. They are public so that tests can change their settings directly.
    CKVBEdit templateEdit;
    CKVBRichEditCtrl script;
    CKVBVariableEdit variableName;
    CKVBVariableButton groupButton;
    CKVBVariableRichEdit variableRich;

protected:
    void CreateControls(QWidget* window) override {
        auto* form = new QFormLayout(window);
        // Gives the control its id and puts it in the form. Without the id neither the wrappers
        // nor the fixture's Control could find it.
        const auto add = [&](QWidget* control, int id, const char* label) {
            vlm::ui::SetControlId(control, id);
            form->addRow(label, control);
        };
        add(new QLineEdit(window), IDC_TEMPLATE, "Template:");
        add(new QTextEdit(window), IDC_SCRIPT, "Script:");
        add(new QLineEdit(window), IDC_VARIABLE_NAME, "Variable:");
        add(new QPushButton(window), IDC_VARIABLE_GROUP, "Group:");
        add(new QTextEdit(window), IDC_VARIABLE_RICH, "Name:");
    }
    // The base class goes first, and the widgets must exist by now. Each id must belong to the
    // kind of widget its wrapper expects, a line edit for the template and a text edit for the
    // script.
    BOOL OnInitDialog() override {
        CKVBVariablePage::OnInitDialog();
        templateEdit.SubclassDlgItem(IDC_TEMPLATE, this);
        script.SubclassDlgItem(IDC_SCRIPT, this);
        variableName.SubclassDlgItem(IDC_VARIABLE_NAME, this);
        groupButton.SubclassDlgItem(IDC_VARIABLE_GROUP, this);
        variableRich.SubclassDlgItem(IDC_VARIABLE_RICH, this);
        return TRUE;
    }
};

// The page shown in a sheet whose context is a rule made of the given variables (none: no context).
class VariablePageFixture : public testing::Test {
protected:
    // Destruction runs backwards, so the sheet goes first, then the page it was given by address,
    // and last the rule that served as its context.
    ComPtr<FakeRule> rule;
    std::unique_ptr<CKVBVariableTestPage> page;
    std::unique_ptr<CKVBPropertySheet> sheet;

    void Show(const std::vector<FakeVariable>& globals,
              const std::vector<std::vector<FakeVariable>>& components, bool withContext = true) {
        // A test may call Show again. The old window is closed while its page still exists,
        // because the assignments below replace the rule and the page before the sheet.
        if (sheet)
            sheet->DestroyWindow();
        rule = MakeRule(globals, components);
        page = std::make_unique<CKVBVariableTestPage>();
        // With a null context the rule is still made, but the page has no way to reach its
        // variables.
        sheet = std::make_unique<CKVBPropertySheet>(
            "Variable Test", 1, nullptr, withContext ? static_cast<IKVBRule*>(rule.Get()) : nullptr);
        sheet->AddPage(page.get());
        ASSERT_TRUE(sheet->Create());
        sheet->GetWidget()->show();
    }
    void TearDown() override {
        // The sheet is null in a test that never called Show.
        if (sheet)
            sheet->DestroyWindow();
    }
    // Gives null when the id is unknown or the widget is not a T, so the type must match the one
    // made in CreateControls. The pointer is valid until the window is destroyed or Show is called
    // again.
    template <class T> T* Control(int id) { return qobject_cast<T*>(page->GetDlgItem(id)); }
};
