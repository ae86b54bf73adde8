// The base of the pages every account kind shows with a row of dialog and control ids of its own
// (Broker, Processing, Scheduler): the row, its help topic and the help id map of its controls.
#pragma once

#include "accounts/AccountPageValues.h"
#include "framework/ui/PropertyPage.h"

#include <array>
#include <string>
#include <utility>

// Ids: the row, with the help topic as helpPage; Controls: how many controls have popup help.
template <class Ids, std::size_t Controls> class CKVBAccountKindPage : public CKVBPropertyPage {
public:
    const DWORD* GetHelpIdMap() override { return helpIds_.data(); }
    const char* GetHelpPage() override { return ids_.helpPage; }

protected:
    // The controls' help ids are formed with helpDialog.
    CKVBAccountKindPage(std::string caption, const Ids& ids, int helpDialog,
                        const std::array<int, Controls>& controls)
        : CKVBPropertyPage(std::move(caption)), ids_(ids),
          helpIds_(KVBAccountHelpIdMap(helpDialog, controls)) {}

    const Ids& ids_;

private:
    std::array<DWORD, 2 * Controls + 2> helpIds_;
};

// The page of one kind: Page made with the kind's row.
template <class Page, const auto& Row> class CKVBAccountKindPageOf final : public Page {
public:
    CKVBAccountKindPageOf() : Page(Row) {}
};
