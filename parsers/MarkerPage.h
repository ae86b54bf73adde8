// CKVBMarkerPage: the "General" page of the components that cut their source between a start and an
// end marker (Line and Block Parser, Line and Block Iterator), built from a table of its controls
// (KVBMarkerPageControls): the result variable (and the iteration variable) with their "Group" buttons,
// the source list with its header or variable name, one group per marker (mode list, marker text,
// comparison boxes, the options button beside "Use Regular Expressions", the boxes after them) and
// the options below both groups. Each leaf page adds its enabling rules; CKVBDialogWith2Regexp adds
// the options buttons' words.
//
// The component fills the members before the sheet runs and reads them after OK. The page spreads
// flags over the lists (start mode bits 0-3, end mode bits 16-19) and boxes when it opens and packs
// them again when its window goes: only the bits the page shows survive. source takes the chosen
// list item; with none chosen (a stored source without an item) it keeps the stored number.
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "framework/ui/VariableButton.h"
#include "framework/ui/VariableEdit.h"
#include "framework/ui/VariablePage.h"

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Each mode is a nibble: the start mode at bit 0, the end mode at bit 16.
inline constexpr LONG KVBMarkerModeMask = 0xF;
inline constexpr int KVBMarkerEndModeShift = 16;

struct KVBMarkerCheck {
    int id;
    const char* caption;
    LONG bit;
};

struct KVBMarkerVariableField {
    int labelId;
    const char* label;
    int editId;
    int groupId;
};

struct KVBMarkerGroup {
    int groupId;
    const char* title;
    int modeId;
    std::span<const char* const> modes;
    int textId;
    // The comparison boxes; the options button follows the one whose id is regexpId.
    std::span<const KVBMarkerCheck> compare;
    int regexpId;
    int optionsId;
    // The boxes below the comparison boxes ("Include Defined Text into Result", "Remove Spaces").
    std::span<const KVBMarkerCheck> after;
    // A marker of one line gets a text field one line high; others grow with the page.
    bool singleLine = false;
};

struct KVBMarkerPageControls {
    int iconId;
    const char* helpPage;
    KVBMarkerVariableField result;
    // labelId 0: the page has no iteration variable.
    KVBMarkerVariableField iteration;
    int sourceLabelId;
    int sourceId;
    int sourceNameId;
    KVBMarkerGroup start;
    KVBMarkerGroup end;
    std::span<const KVBMarkerCheck> options;
};

// A help id map from {dialog, controls} lists: 0x80000000 | dialog << 16 | control for each control,
// then the extra pairs as given, then the ending zeros.
std::vector<DWORD> KVBMarkerHelpIds(std::initializer_list<std::pair<int, std::vector<int>>> dialogs,
                                    std::initializer_list<DWORD> extra = {});

class CKVBMarkerPage : public CKVBVariablePage {
public:
    LONG flags = 0;
    LONG source = 0;
    std::string sourceName;
    std::string startText;
    std::string endText;
    std::string name;
    std::string number;

    const char* GetHelpPage() override { return controls_.helpPage; }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

protected:
    explicit CKVBMarkerPage(const KVBMarkerPageControls& controls);

    void CreateControls(QWidget* window) override;
    BOOL OnInitDialog() override;
    void DoDataExchange(vlm::ui::DataExchange& dx) override;
    void OnDestroy() override;

    // The leaf page's rules over the current selections and boxes (read just before).
    virtual void ApplyEnablingRules() = 0;

    int StartMode() const { return startMode_; }
    int EndMode() const { return endMode_; }
    int SourceIndex() const { return sourceIndex_; }
    bool IsChecked(int id) const;
    void Enable(int id, bool enabled);

private:
    void UpdateControls();
    LONG PackFlags() const;
    QWidget* CreateMarkerGroup(QWidget* window, const KVBMarkerGroup& group);

    const KVBMarkerPageControls& controls_;
    std::map<int, BOOL> checks_;
    int startMode_ = 0;
    int endMode_ = 0;
    int sourceIndex_ = -1;
    CKVBVariableEdit nameEdit_;
    CKVBVariableEdit numberEdit_;
    CKVBVariableButton nameGroup_;
    CKVBVariableButton numberGroup_;
    CKVBRichEditCtrl sourceNameEdit_;
    CKVBRichEditCtrl startEdit_;
    CKVBRichEditCtrl endEdit_;
};
