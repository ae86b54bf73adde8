// CKVBModifierPage: what the Line Modifier's and the Block Modifier's pages share. Both edit a Flags word
// made of mode lists (each list's position, low four bits, at its shift) and check boxes (one bit each),
// the source list with its name field, and the start, end and new texts.
//
// Configure fills the public members before the sheet runs and reads them after OK. The page spreads
// flags over its controls when it opens and composes it anew when its window goes, so bits the page
// does not show are dropped. source keeps its stored number when the list shows none (8, 9 or a
// number above 13) and the user picks none.
//
// The leaf page lays out its controls (CreateControls, ModifierPageLayout.h) and gives
// its tables, its rich edits and its enabling rules (UpdateControls, run at the start and after every
// list change and box click).
#pragma once

#include "framework/ui/RichEditCtrl.h"
#include "iterators/ModifierPageLayout.h"
#include "parsers/SourceList.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"

#include <QComboBox>

#include <map>
#include <span>
#include <string>

struct KVBModifierBox {
    int id;
    LONG bit;
};
struct KVBModifierList {
    int id;
    int shift;
};

template <class Base> class CKVBModifierPage : public Base {
public:
    using Base::Base;

    LONG flags = 0;
    std::string text;
    LONG source = 0;
    std::string sourceName;
    std::string startText;
    std::string endText;

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override {
        if (code == vlm::ui::CN_COMMAND && IsBox(static_cast<int>(id))) {
            if (FollowsBox(static_cast<int>(id)))
                Update();
            return TRUE;
        }
        return Base::OnCmdMsg(id, code, state);
    }

protected:
    virtual std::span<const KVBModifierBox> Boxes() const = 0;
    virtual std::span<const KVBModifierList> Lists() const = 0;
    // The ids of the source name, start, end and new text edits.
    virtual int SourceNameId() const = 0;
    virtual int StartTextId() const = 0;
    virtual int EndTextId() const = 0;
    virtual int NewTextId() const = 0;
    // Whether a click on the box changes what is enabled.
    virtual bool FollowsBox(int) const { return true; }
    virtual void UpdateControls() = 0;

    bool Checked(int id) const { return checks_.at(id) != FALSE; }
    int Position(int id) const { return positions_.at(id); }
    void Enable(int id, bool enabled) {
        if (QWidget* control = this->GetDlgItem(id))
            control->setEnabled(enabled);
    }
    void UpdateSourceName() {
        KVBFollowSourceChoice(KVBSourceAtListIndex(sourceIndex_), this->GetDlgItem(SourceNameId()),
                              sourceNameEdit_);
    }

    BOOL OnInitDialog() override {
        Base::OnInitDialog();
        sourceIndex_ = KVBSourceListIndex(source);
        for (const KVBModifierList& list : Lists())
            positions_[list.id] = (flags >> list.shift) & 0xF;
        for (const KVBModifierBox& box : Boxes())
            checks_[box.id] = (flags & box.bit) ? TRUE : FALSE;
        sourceNameEdit_.SubclassDlgItem(SourceNameId(), this);
        startEdit_.SubclassDlgItem(StartTextId(), this);
        endEdit_.SubclassDlgItem(EndTextId(), this);
        newEdit_.SubclassDlgItem(NewTextId(), this);
        this->UpdateData(FALSE);
        QObject::connect(qobject_cast<QComboBox*>(this->GetDlgItem(IDC_KVB_SOURCE_LIST)),
                         &QComboBox::currentIndexChanged, this->ConnectionContext(),
                         [this](int) { Update(); });
        for (const KVBModifierList& list : Lists())
            QObject::connect(qobject_cast<QComboBox*>(this->GetDlgItem(list.id)),
                             &QComboBox::currentIndexChanged, this->ConnectionContext(),
                             [this](int) { Update(); });
        Update();
        return TRUE;
    }

    void DoDataExchange(vlm::ui::DataExchange& dx) override {
        vlm::ui::DDX_CBIndex(dx, IDC_KVB_SOURCE_LIST, sourceIndex_);
        vlm::ui::DDX_Text(dx, SourceNameId(), sourceName);
        vlm::ui::DDX_Text(dx, StartTextId(), startText);
        vlm::ui::DDX_Text(dx, EndTextId(), endText);
        vlm::ui::DDX_Text(dx, NewTextId(), text);
        for (const KVBModifierList& list : Lists())
            vlm::ui::DDX_CBIndex(dx, list.id, positions_[list.id]);
        for (const KVBModifierBox& box : Boxes())
            vlm::ui::DDX_Check(dx, box.id, checks_[box.id]);
    }

    void OnDestroy() override {
        this->UpdateData(TRUE);
        if (sourceIndex_ >= 0)
            source = KVBSourceAtListIndex(sourceIndex_);
        flags = 0;
        for (const KVBModifierList& list : Lists())
            flags |= static_cast<LONG>(positions_[list.id] & 0xF) << list.shift;
        for (const KVBModifierBox& box : Boxes())
            if (checks_[box.id])
                flags |= box.bit;
        Base::OnDestroy();
    }

private:
    bool IsBox(int id) const {
        for (const KVBModifierBox& box : Boxes())
            if (box.id == id)
                return true;
        return false;
    }
    void Update() {
        this->UpdateData(TRUE);
        UpdateSourceName();
        UpdateControls();
    }

    int sourceIndex_ = -1;
    std::map<int, int> positions_;
    std::map<int, BOOL> checks_;
    CKVBRichEditCtrl sourceNameEdit_;
    CKVBRichEditCtrl startEdit_;
    CKVBRichEditCtrl endEdit_;
    CKVBRichEditCtrl newEdit_;
};
