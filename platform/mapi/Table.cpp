/*
 * Serves a fixed set of property rows through IMAPITable. The rows are handed over at creation and
 * afterwards only reordered, so one cursor into them is all the state that seeking, reading and
 * sorting share. The column list decides which properties QueryRows builds into MAPI memory,
 * whatever else a row holds. Several methods first look in a map of preset results and answer the
 * one under their name before they check arguments or change anything.
 */
#include "platform/mapi/Table.h"

#include "platform/atl/ComClass.h"
#include "platform/mapi/Buffers.h"
#include "platform/mapi/PropValues.h"

#include <algorithm>

namespace vlm::mapi {
namespace {

class Table final : public vlm::ComClass<Table, IMAPITable> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    // The first row alone sets the starting columns; a property found only in later rows shows up
    // once SetColumns asks for it. The body reads rows_ because the parameter has already been
    // moved from.
    Table(std::vector<PropList> rows, std::map<std::string, HRESULT> failures)
        : rows_(std::move(rows)), failures_(std::move(failures)) {
        if (!rows_.empty())
            for (const StoredProp& prop : rows_.front())
                columns_.push_back(prop.tag);
    }

    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        if (error)
            *error = nullptr;
        return S_OK;
    }
    HRESULT Advise(ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetStatus(ULONG* status, ULONG* type) override {
        if (!status || !type)
            return MAPI_E_INVALID_PARAMETER;
        *status = 0; // TBLSTAT_COMPLETE
        *type = 1;   // TBLTYPE_SNAPSHOT
        return S_OK;
    }
    HRESULT SetColumns(LPSPropTagArray tags, ULONG) override {
        if (auto failure = Failure("SetColumns"))
            return *failure;
        if (!tags)
            return MAPI_E_INVALID_PARAMETER;
        // The tags are copied, so the caller's array may be freed afterwards. They replace the old
        // columns, and the cursor stays where it is.
        columns_.assign(&tags->aulPropTag[0], &tags->aulPropTag[0] + tags->cValues);
        return S_OK;
    }
    HRESULT QueryColumns(ULONG, LPSPropTagArray* out) override {
        if (!out)
            return MAPI_E_INVALID_PARAMETER;
        return BuildTagArray(columns_, out);
    }
    HRESULT GetRowCount(ULONG, ULONG* count) override {
        if (auto failure = Failure("GetRowCount"))
            return *failure;
        if (!count)
            return MAPI_E_INVALID_PARAMETER;
        *count = static_cast<ULONG>(rows_.size());
        return S_OK;
    }
    HRESULT SeekRow(BOOKMARK origin, LONG count, LONG* sought) override {
        if (auto failure = Failure("SeekRow"))
            return *failure;
        // -1 marks an unknown bookmark. CreateBookmark is not supported, so these three are the
        // only origins there are.
        int64_t base = origin == BOOKMARK_BEGINNING ? 0
                       : origin == BOOKMARK_CURRENT ? static_cast<int64_t>(cursor_)
                       : origin == BOOKMARK_END     ? static_cast<int64_t>(rows_.size())
                                                    : -1;
        if (base < 0)
            return MAPI_E_INVALID_PARAMETER;
        // A move past either end stops there, and sought tells how far it really went. With 10
        // rows and the cursor at 8, moving by 5 gives target 10 and sought 2.
        const int64_t target = std::clamp<int64_t>(base + count, 0, static_cast<int64_t>(rows_.size()));
        if (sought)
            *sought = static_cast<LONG>(target - base);
        cursor_ = static_cast<std::size_t>(target);
        return S_OK;
    }
    HRESULT SeekRowApprox(ULONG numerator, ULONG denominator) override {
        if (denominator == 0)
            return MAPI_E_INVALID_PARAMETER;
        // Multiplies in 64 bits before dividing, rounding down: 1/3 of 10 rows is row 3. A
        // fraction above one, such as 3/2, gives 15 and is cut to 10 below.
        cursor_ = static_cast<std::size_t>(static_cast<uint64_t>(rows_.size()) * numerator / denominator);
        cursor_ = std::min(cursor_, rows_.size());
        return S_OK;
    }
    // The denominator is at least 1, so an empty table answers 0/1, a fraction SeekRowApprox
    // accepts.
    HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) override {
        if (!row || !numerator || !denominator)
            return MAPI_E_INVALID_PARAMETER;
        *row = static_cast<ULONG>(cursor_);
        *numerator = static_cast<ULONG>(cursor_);
        *denominator = static_cast<ULONG>(std::max<std::size_t>(rows_.size(), 1));
        return S_OK;
    }
    HRESULT FindRow(LPSRestriction, BOOKMARK, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Restrict(LPSRestriction, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CreateBookmark(BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT FreeBookmark(BOOKMARK) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SortTable(LPSSortOrderSet order, ULONG) override {
        if (auto failure = Failure("SortTable"))
            return *failure;
        // Takes at most one sort key and no categories. With no key the rows keep their order, but
        // the cursor still returns to the start.
        if (!order || order->cCategories != 0 || order->cSorts > 1)
            return MAPI_E_NO_SUPPORT;
        if (order->cSorts == 1)
            SortBy(order->aSort[0]);
        cursor_ = 0;
        return S_OK;
    }
    HRESULT QuerySortOrder(LPSSortOrderSet*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT QueryRows(LONG count, ULONG, LPSRowSet* out) override {
        if (auto failure = Failure("QueryRows"))
            return *failure;
        if (!out || count < 0)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        // Cannot wrap below zero, because cursor_ does not pass rows_.size(). At the end n is 0
        // and the caller gets an empty set with S_OK.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), rows_.size() - cursor_);
        void* root = nullptr;
        HRESULT hr = AllocateBuffer(static_cast<ULONG>(sizeof(SRowSet) + sizeof(SRow) * n), &root);
        if (FAILED(hr))
            return hr;
        auto* set = static_cast<SRowSet*>(root);
        set->cRows = 0;
        SRow* rows = &set->aRow[0];
        for (std::size_t i = 0; i < n; ++i) {
            rows[i] = SRow{};
            bool errors = false;
            // Each row's values are a buffer of their own, not linked to the set, so they are
            // freed row by row. The errors flag is not passed on; only a failed result ends the
            // call.
            hr = BuildValues(columns_, rows_[cursor_ + i], &rows[i].cValues, &rows[i].lpProps, &errors);
            if (FAILED(hr)) {
                // Frees the rows finished before this one, then the set. The cursor has not moved
                // yet, so a repeated call starts at the same row.
                for (std::size_t done = 0; done < i; ++done)
                    FreeBuffer(rows[done].lpProps);
                FreeBuffer(root);
                return hr;
            }
        }
        set->cRows = static_cast<ULONG>(n);
        cursor_ += n;
        *out = set;
        return S_OK;
    }
    HRESULT Abort() override { return S_OK; }
    HRESULT ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT WaitForCompletion(ULONG, ULONG, ULONG* status) override {
        if (status)
            *status = 0;
        return S_OK;
    }
    HRESULT GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }

private:
    // Keys are bare method names such as "QueryRows", as TableFailures leaves them; no entry means
    // the method runs normally.
    std::optional<HRESULT> Failure(const std::string& name) const {
        auto found = failures_.find(name);
        if (found == failures_.end())
            return std::nullopt;
        return found->second;
    }
    // The sort is stable, so rows with equal values keep their earlier order. Rows without the
    // property come first in both directions, and two such rows count as equal, which keeps the
    // comparison valid for the sort.
    void SortBy(const SSortOrder& key) {
        auto valueOf = [&](const PropList& row) { return FindProp(row, key.ulPropTag); };
        std::stable_sort(rows_.begin(), rows_.end(), [&](const PropList& a, const PropList& b) {
            const StoredProp* x = valueOf(a);
            const StoredProp* y = valueOf(b);
            if (!x || !y)
                return x == nullptr && y != nullptr;
            // The number decides only when the bytes are equal, as when both are empty. Text is
            // compared byte by byte, so "B" sorts before "a".
            const bool less = x->bytes != y->bytes ? x->bytes < y->bytes : x->number < y->number;
            const bool greater = x->bytes != y->bytes ? y->bytes < x->bytes : y->number < x->number;
            return key.ulOrder == TABLE_SORT_DESCEND ? greater : less;
        });
    }

    std::vector<PropList> rows_;
    std::map<std::string, HRESULT> failures_;
    std::vector<ULONG> columns_;
    // Stays between 0 and rows_.size(), where the end value means nothing is left to read.
    // QueryRows subtracts it from the size and relies on this.
    std::size_t cursor_ = 0;
};

} // namespace

HRESULT CreateTable(std::vector<PropList> rows, std::map<std::string, HRESULT> failures, IMAPITable** out) {
    if (!out)
        return MAPI_E_INVALID_PARAMETER;
    Table* table = nullptr;
    HRESULT hr = vlm::CreateObject(&table, std::move(rows), std::move(failures));
    *out = table;
    return hr;
}

// Picks the entries named prefix, dot, method and cuts off the front: with prefix "Table",
// "Table.QueryRows" becomes "QueryRows". "Tables.QueryRows" is passed over for lack of a dot after
// the prefix, and "Table." because no name follows.
std::map<std::string, HRESULT> TableFailures(const PropSection& section, const std::string& prefix) {
    std::map<std::string, HRESULT> found;
    for (const auto& [name, code] : section.failures)
        if (name.size() > prefix.size() + 1 && name.compare(0, prefix.size(), prefix) == 0 &&
            name[prefix.size()] == '.')
            found[name.substr(prefix.size() + 1)] = code;
    return found;
}

} // namespace vlm::mapi
