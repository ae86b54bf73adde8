// What the Line and Block Modifier sheet tests share: user steps on a page, and the checks of the
// flags word OK stores, the enabling, the source list, the option words, Cancel and the help ids that
// both pages answer alike.
#pragma once

#include "framework/ui/RegexpFlagsDialog.h"
#include "framework/ui/VariableEdit.h"
#include "iterators/ModifierPageLayout.h"
#include "parsers/SourceList.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <string>
#include <vector>

// A click on id, or with select at least 0 the choice of that list position.
struct Step {
    int id;
    int select = -1;
};

inline void Apply(QWidget& window, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (step.select >= 0)
            Select(window, step.id, step.select);
        else
            EXPECT_TRUE(vlm::ui::testing::Click(&window, step.id)) << step.id;
    }
}

// Steps on the page, then OK, and the Flags the descriptor then holds.
struct StoredFlagsCase {
    std::vector<Step> steps;
    LONG stored;
};

template <class Fixture>
void ExpectStoredFlags(Fixture& f, const std::string& stored, const std::vector<StoredFlagsCase>& cases) {
    for (const StoredFlagsCase& c : cases) {
        f.Load(stored);
        f.Configure(1, [&](QDialog& window) {
            Apply(window, c.steps);
            EXPECT_TRUE(vlm::ui::testing::Click(&window, IDOK));
        });
        EXPECT_EQ(vlm::test::Number(f.Descriptor().Get(), &IKVBComponent::get_Flags), c.stored)
            << std::hex << c.stored;
    }
}

// Steps on the page, and which of the watched controls are enabled after them (the sheet then cancelled).
struct EnablingCase {
    std::vector<Step> steps;
    std::vector<bool> enabled;
};

template <class Fixture>
void ExpectEnabling(Fixture& f, const std::string& stored, const std::vector<int>& watched,
                    const std::vector<EnablingCase>& cases) {
    for (const EnablingCase& c : cases) {
        f.Load(stored);
        std::vector<bool> enabled;
        f.Configure(1, [&](QDialog& window) {
            Apply(window, c.steps);
            for (const int id : watched)
                enabled.push_back(Enabled(window, id));
            window.reject();
        });
        EXPECT_EQ(enabled, c.enabled) << c.steps.size() << " steps";
    }
}

struct ModifierPageIds {
    int sourceName, startText, endText, newText, startMode, endMode, action;
};

// Every list position stores its source; every stored source is shown at its position, none for 8, 9
// and numbers outside the list, and OK without a choice keeps it. A "Custom Variable" name is cut to
// an identifier, a header name is not. storedSource is the fixture's "Source=n" line; okStored is the
// fixture as OK without a change stores it.
template <class Fixture>
void ExpectSourceMapping(Fixture& f, const std::string& stored, const std::string& okStored,
                         const std::string& storedSource, int nameId) {
    for (int index = 0; index < static_cast<int>(std::size(kKVBSourceListSources)); ++index) {
        f.Load(stored);
        f.Configure(1, [&](QDialog& window) {
            Select(window, IDC_KVB_SOURCE_LIST, index);
            SetText(window, nameId, "X-my var.value");
            vlm::ui::testing::Click(&window, IDOK);
        });
        const LONG source = kKVBSourceListSources[index];
        std::string expected = Replaced(okStored, storedSource, "Source=" + std::to_string(source));
        const std::size_t at = expected.find(" SourceName='") + 13;
        expected.replace(at, expected.find('\'', at) - at, source == 7 ? "Xmyvarvalue" : "X-my var.value");
        EXPECT_EQ(f.Saved(), expected) << index;
    }
    for (const LONG source : {0, 1, 10, 11, 2, 3, 4, 5, 6, 13, 12, 7, 8, 9, 14, -1}) {
        const std::string withSource = "Source=" + std::to_string(source);
        f.Load(Replaced(stored, storedSource, withSource));
        int shown = -2;
        f.Configure(1, [&](QDialog& window) {
            shown = Control<QComboBox>(window, IDC_KVB_SOURCE_LIST)->currentIndex();
            vlm::ui::testing::Click(&window, IDOK);
        });
        EXPECT_EQ(shown, KVBSourceListIndex(source)) << source;
        std::string expected = Replaced(okStored, storedSource, withSource);
        if (source == 7) {
            const std::size_t at = expected.find(" SourceName='") + 13;
            const std::size_t length = expected.find('\'', at) - at;
            expected.replace(at, length, KVBVariableIdentifier(expected.substr(at, length)));
        }
        EXPECT_EQ(f.Saved(), expected) << source;
    }
}

// The options buttons store their words after OK (a word without a mode takes RegSearch); a cancelled
// options dialog, a cancelled or closed sheet change nothing. openButtons makes both buttons usable.
template <class Fixture>
void ExpectOptionWordsAndCancel(Fixture& f, const std::string& stored, const ModifierPageIds& ids,
                                const std::vector<Step>& openButtons) {
    using vlm::ui::testing::Click;
    using vlm::ui::testing::ScopedModalDriver;
    const struct Case {
        bool acceptStart, acceptEnd;
        const char* start;
        const char* end;
    } cases[] = {
        {true, true, "StartRegexpFlags=553648128", "EndRegexpFlags=536870912"},
        {false, true, "StartRegexpFlags=16777216", "EndRegexpFlags=536870912"},
        {true, false, "StartRegexpFlags=553648128", "EndRegexpFlags=0"},
    };
    for (const Case& c : cases) {
        f.Load(stored);
        std::vector<int> methods;
        f.Configure(1, [&](QDialog& window) {
            Apply(window, openButtons);
            for (const auto& [button, accept] : {std::pair{IDC_KVB_REGEXP_OPTIONS, c.acceptStart},
                                                 std::pair{IDC_KVB_REGEXP_END_OPTIONS, c.acceptEnd}}) {
                ScopedModalDriver options([&](QDialog& dialog) {
                    methods.push_back(Control<QComboBox>(dialog, IDC_KVB_REGEXP_METHOD)->currentIndex());
                    Click(&dialog, accept ? IDOK : IDCANCEL);
                });
                EXPECT_TRUE(Click(&window, button)) << button;
            }
            Click(&window, IDOK);
        });
        EXPECT_EQ(methods, (std::vector<int>{1, 1})) << "Regular Expression Search";
        const std::string saved = f.Saved();
        EXPECT_NE(saved.find(c.start), std::string::npos) << saved;
        EXPECT_NE(saved.find(c.end), std::string::npos) << saved;
    }

    const auto edit = [&](QDialog& window) {
        for (const int id : {ids.sourceName, ids.startText, ids.endText, ids.newText})
            SetText(window, id, "changed");
        for (const int id : {ids.startMode, ids.endMode, ids.action, IDC_KVB_SOURCE_LIST})
            Select(window, id, 1);
        ScopedModalDriver options([](QDialog& dialog) { Click(&dialog, IDOK); });
        Click(&window, IDC_KVB_REGEXP_OPTIONS);
    };
    const vlm::ui::ModalDriver endings[] = {
        [&](QDialog& window) {
            edit(window);
            EXPECT_TRUE(Click(&window, IDCANCEL));
        },
        [&](QDialog& window) {
            edit(window);
            window.close();
        },
    };
    for (const vlm::ui::ModalDriver& ending : endings) {
        f.Load(stored);
        EXPECT_EQ(f.Configure(1, ending), 0);
        EXPECT_EQ(f.Saved(), stored);
    }
}

// Every control but the options buttons has popup help of dialog, the source row that of dialog 1042.
inline void ExpectHelpIds(const DWORD* map, int dialog, std::size_t count) {
    std::size_t pairs = 0;
    for (const DWORD* at = map; at[0]; at += 2, ++pairs) {
        const DWORD control = at[0];
        EXPECT_NE(control, static_cast<DWORD>(IDC_KVB_REGEXP_OPTIONS));
        EXPECT_NE(control, static_cast<DWORD>(IDC_KVB_REGEXP_END_OPTIONS));
        const DWORD owner = control == IDC_KVB_SOURCE_LABEL || control == IDC_KVB_SOURCE_LIST
                                ? 1042
                                : static_cast<DWORD>(dialog);
        EXPECT_EQ(at[1], 0x80000000u | (owner << 16) | control) << control;
    }
    EXPECT_EQ(pairs, count);
}
