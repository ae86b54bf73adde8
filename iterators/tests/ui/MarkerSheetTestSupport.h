// The four sheets of the start/end marker components (Line and Block Parser, Line and Block Iterator)
// described by their controls, and a fixture that makes each component in this process, sets and
// reads its settings and runs its Configure with a stand-in user.
#pragma once

#include "filters/tests/ui/PageTestSupport.h"
#include "framework/layers/KindInterfaces.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/text/BstrText.h"
#include "iterators/BlockIteratorConfigDialog.h"
#include "iterators/LineIteratorConfigDialog.h"
#include "parsers/BlockParserConfigDialog.h"
#include "parsers/LineParserConfigDialog.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QDialog>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// One row of the sheet table. The rows are filled by position and the ids are plain ints, so two
// swapped ids still compile; keep the order of the members and of the rows in step.
struct MarkerSheet {
    const char* caption;
    CLSID clsid;
    const char* scriptName;
    bool iterator;
    bool resizable;
    // number is 0 for the two parsers, which have no such control.
    int name, nameGroup, number, source, sourceName, startMode, startText, endMode, endText;
    // These two boxes are also listed in boxes, where their Flags bits are found.
    int startRegexp, endRegexp;
    // Every box of the page and its Flags bit.
    std::vector<std::pair<int, LONG>> boxes;

    // Returns 0, meaning no bit, for an id that is not a box of this sheet. The regular expression
    // box of the start marker gives 0x200 on the Block Parser's sheet and 0x40 on the Line
    // Iterator's, so a bit must be looked up on its own sheet.
    LONG Bit(int id) const {
        for (const auto& [box, bit] : boxes)
            if (box == id)
                return bit;
        return 0;
    }
};

// Built on the first call and kept until the program ends, so pointers and references to a sheet
// stay valid between tests. Within a sheet, the bit of an end marker's box is that of the matching
// start box shifted left by 16, as 0x200 becomes 0x2000000. Boxes that serve the whole page, such
// as "Ignore Empty Strings", have bits in the low half.
inline const std::vector<MarkerSheet>& AllMarkerSheets() {
    static const std::vector<MarkerSheet> sheets = {
        {"Block Parser",
         CLSID_KVBBlockParser,
         "BlockParser",
         false,
         true,
         IDC_KVB_BLOCK_PARSER_NAME,
         IDC_KVB_BLOCK_PARSER_GROUP,
         0,
         IDC_KVB_BLOCK_PARSER_SOURCE,
         IDC_KVB_BLOCK_PARSER_SOURCE_NAME,
         IDC_KVB_BLOCK_PARSER_START_MODE,
         IDC_KVB_BLOCK_PARSER_START_TEXT,
         IDC_KVB_BLOCK_PARSER_END_MODE,
         IDC_KVB_BLOCK_PARSER_END_TEXT,
         IDC_KVB_BLOCK_PARSER_START_REGEXP,
         IDC_KVB_BLOCK_PARSER_END_REGEXP,
         {{IDC_KVB_BLOCK_PARSER_START_MATCH_CASE, 0x10},
          {IDC_KVB_BLOCK_PARSER_START_LINE_START, 0x80},
          {IDC_KVB_BLOCK_PARSER_START_WHOLE_TEXT, 0x40},
          {IDC_KVB_BLOCK_PARSER_START_WILDCARDS, 0x20},
          {IDC_KVB_BLOCK_PARSER_START_REGEXP, 0x200},
          {IDC_KVB_BLOCK_PARSER_START_INCLUDE, 0x400},
          {IDC_KVB_BLOCK_PARSER_END_MATCH_CASE, 0x100000},
          {IDC_KVB_BLOCK_PARSER_END_LINE_START, 0x800000},
          {IDC_KVB_BLOCK_PARSER_END_WHOLE_TEXT, 0x400000},
          {IDC_KVB_BLOCK_PARSER_END_WILDCARDS, 0x200000},
          {IDC_KVB_BLOCK_PARSER_END_REGEXP, 0x2000000},
          {IDC_KVB_BLOCK_PARSER_END_INCLUDE, 0x4000000},
          {IDC_KVB_BLOCK_PARSER_REMOVE_EMPTY_LINES, 0x100},
          {IDC_KVB_BLOCK_PARSER_IGNORE_EMPTY_BLOCKS, 0x800}}},
        {"Block Iterator",
         CLSID_KVBBlockIterator,
         "BlockIterator",
         true,
         true,
         IDC_KVB_BLOCK_ITERATOR_NAME,
         IDC_KVB_BLOCK_ITERATOR_NAME_GROUP,
         IDC_KVB_BLOCK_ITERATOR_NUMBER,
         IDC_KVB_BLOCK_ITERATOR_SOURCE,
         IDC_KVB_BLOCK_ITERATOR_SOURCE_NAME,
         IDC_KVB_BLOCK_ITERATOR_START_MODE,
         IDC_KVB_BLOCK_ITERATOR_START_TEXT,
         IDC_KVB_BLOCK_ITERATOR_END_MODE,
         IDC_KVB_BLOCK_ITERATOR_END_TEXT,
         IDC_KVB_BLOCK_ITERATOR_START_REGEXP,
         IDC_KVB_BLOCK_ITERATOR_END_REGEXP,
         {{IDC_KVB_BLOCK_ITERATOR_START_MATCH_CASE, 0x10},
          {IDC_KVB_BLOCK_ITERATOR_START_LINE_START, 0x20},
          {IDC_KVB_BLOCK_ITERATOR_START_WHOLE_TEXT, 0x40},
          {IDC_KVB_BLOCK_ITERATOR_START_REGEXP, 0x100},
          {IDC_KVB_BLOCK_ITERATOR_START_INCLUDE, 0x80},
          {IDC_KVB_BLOCK_ITERATOR_END_MATCH_CASE, 0x100000},
          {IDC_KVB_BLOCK_ITERATOR_END_LINE_START, 0x200000},
          {IDC_KVB_BLOCK_ITERATOR_END_WHOLE_TEXT, 0x400000},
          {IDC_KVB_BLOCK_ITERATOR_END_REGEXP, 0x1000000},
          {IDC_KVB_BLOCK_ITERATOR_END_INCLUDE, 0x800000},
          {IDC_KVB_BLOCK_ITERATOR_REMOVE_EMPTY_LINES, 0x200},
          {IDC_KVB_BLOCK_ITERATOR_IGNORE_EMPTY_BLOCKS, 0x800}}},
        {"Line Parser",
         CLSID_KVBLineParser,
         "LineParser",
         false,
         false,
         IDC_KVB_LINE_PARSER_NAME,
         IDC_KVB_LINE_PARSER_GROUP,
         0,
         IDC_KVB_LINE_PARSER_SOURCE,
         IDC_KVB_LINE_PARSER_SOURCE_NAME,
         IDC_KVB_LINE_PARSER_START_MODE,
         IDC_KVB_LINE_PARSER_START_TEXT,
         IDC_KVB_LINE_PARSER_END_MODE,
         IDC_KVB_LINE_PARSER_END_TEXT,
         IDC_KVB_LINE_PARSER_START_REGEXP,
         IDC_KVB_LINE_PARSER_END_REGEXP,
         {{IDC_KVB_LINE_PARSER_START_MATCH_CASE, 0x10},
          {IDC_KVB_LINE_PARSER_START_WILDCARDS, 0x20},
          {IDC_KVB_LINE_PARSER_START_REGEXP, 0x400},
          {IDC_KVB_LINE_PARSER_START_INCLUDE, 0x800},
          {IDC_KVB_LINE_PARSER_START_REMOVE_SPACES, 0x40},
          {IDC_KVB_LINE_PARSER_END_MATCH_CASE, 0x100000},
          {IDC_KVB_LINE_PARSER_END_WILDCARDS, 0x200000},
          {IDC_KVB_LINE_PARSER_END_REGEXP, 0x4000000},
          {IDC_KVB_LINE_PARSER_END_INCLUDE, 0x8000000},
          {IDC_KVB_LINE_PARSER_END_REMOVE_SPACES, 0x400000},
          {IDC_KVB_LINE_PARSER_FULL_STRING, 0x2000},
          {IDC_KVB_LINE_PARSER_IGNORE_EMPTY, 0x1000}}},
        {"Line Iterator",
         CLSID_KVBLineIterator,
         "LineIterator",
         true,
         false,
         IDC_KVB_LINE_ITERATOR_NAME,
         IDC_KVB_LINE_ITERATOR_NAME_GROUP,
         IDC_KVB_LINE_ITERATOR_NUMBER,
         IDC_KVB_LINE_ITERATOR_SOURCE,
         IDC_KVB_LINE_ITERATOR_SOURCE_NAME,
         IDC_KVB_LINE_ITERATOR_START_MODE,
         IDC_KVB_LINE_ITERATOR_START_TEXT,
         IDC_KVB_LINE_ITERATOR_END_MODE,
         IDC_KVB_LINE_ITERATOR_END_TEXT,
         IDC_KVB_LINE_ITERATOR_START_REGEXP,
         IDC_KVB_LINE_ITERATOR_END_REGEXP,
         {{IDC_KVB_LINE_ITERATOR_START_MATCH_CASE, 0x10},
          {IDC_KVB_LINE_ITERATOR_START_REGEXP, 0x40},
          {IDC_KVB_LINE_ITERATOR_START_INCLUDE, 0x80},
          {IDC_KVB_LINE_ITERATOR_START_REMOVE_SPACES, 0x20},
          {IDC_KVB_LINE_ITERATOR_END_MATCH_CASE, 0x100000},
          {IDC_KVB_LINE_ITERATOR_END_REGEXP, 0x400000},
          {IDC_KVB_LINE_ITERATOR_END_INCLUDE, 0x800000},
          {IDC_KVB_LINE_ITERATOR_END_REMOVE_SPACES, 0x200000},
          {IDC_KVB_LINE_ITERATOR_FULL_STRING, 0x200},
          {IDC_KVB_LINE_ITERATOR_IGNORE_EMPTY, 0x100}}},
    };
    return sheets;
}

// The settings a sheet shows, as the component and its descriptor hold them.
struct MarkerSettings {
    // Holds the mode of both markers as well as the bits of the boxes.
    LONG flags = 0;
    LONG source = 0;
    // number applies to iterators alone. Put does not write it to a parser and Get leaves it
    // empty, so a parser's expected settings must leave it empty too.
    std::string sourceName, start, end, name, number;
    // Compares all seven members, so a test can check a whole sheet with one EXPECT_EQ.
    bool operator==(const MarkerSettings&) const = default;
    // GoogleTest prints a failed comparison through this operator. The flags are in hex to match
    // the bit tables, and std::dec puts the stream back before source. The brackets make an empty
    // text or a stray space visible.
    friend std::ostream& operator<<(std::ostream& out, const MarkerSettings& s) {
        return out << std::hex << "flags " << s.flags << std::dec << " source " << s.source << " ["
                   << s.sourceName << "] [" << s.start << "] [" << s.end << "] [" << s.name << "] ["
                   << s.number << "]";
    }
};

// Holds one component at a time. A test calls Make first, since the other methods work through the
// pointers it sets, then usually Put, Configure with a driver that plays the user, and Get to see
// what was kept.
class MarkerSheetFixture : public testing::Test {
protected:
    using Driver = std::function<void(QDialog&)>;

    // A new component of sheet's class; ui, descriptor and the kind interface point at it.
    void Make(const MarkerSheet& sheet) {
        // Keeps a pointer and no copy, so the sheet must outlive its use here, as those from
        // AllMarkerSheets do.
        current = &sheet;
        // The component is created through its user interface, and the other pointers are then
        // queried from that same object. ReleaseAndGetAddressOf lets go of an earlier component,
        // so Make can be called again within one test.
        ASSERT_EQ(CoCreateInstance(sheet.clsid, nullptr, CLSCTX_INPROC_SERVER, IKVBUserInterface::iid,
                                   reinterpret_cast<void**>(ui.ReleaseAndGetAddressOf())),
                  S_OK);
        ASSERT_EQ(QueryInterfaceTo(ui.Get(), descriptor), S_OK);
        // Both are cleared first so that just one is set afterwards. Put and Get choose their
        // branch by testing iterator, and one left from an earlier Make would send a parser's
        // settings to the old component.
        parser.Reset();
        iterator.Reset();
        if (sheet.iterator)
            ASSERT_EQ(QueryInterfaceTo(ui.Get(), iterator), S_OK);
        else
            ASSERT_EQ(QueryInterfaceTo(ui.Get(), parser), S_OK);
    }

    // Configure with the OK switch ok, the user being driver; the flags word it gives back.
    LONG Configure(Driver driver, LONG ok = 1, IUnknown* context = nullptr) {
        // Must be in place before the call below, which does not return until the modal sheet is
        // closed. It lasts until this method returns, so each driver serves a single Configure.
        vlm::ui::testing::ScopedModalDriver user(std::move(driver));
        // The same word carries the OK switch in and the result out.
        LONG flags = ok;
        EXPECT_EQ(ui->Configure(context, &flags), S_OK);
        return flags;
    }

    // Flags and the start text go through the descriptor; the rest goes through the parser or
    // iterator interface, whichever Make found. A member left at its default is written as well,
    // so Put replaces all the settings and does not merge them.
    void Put(const MarkerSettings& s) {
        descriptor->put_Flags(s.flags);
        // The temporary BSTR lasts to the end of the statement, long enough for the call. The same
        // holds for the texts below.
        descriptor->put_String(KVBBstrText(s.start).Get());
        if (iterator) {
            iterator->put_Source(s.source);
            iterator->put_SourceName(KVBBstrText(s.sourceName).Get());
            iterator->put_StringEnd(KVBBstrText(s.end).Get());
            iterator->put_Name(KVBBstrText(s.name).Get());
            // The one setter that the parser branch lacks.
            iterator->put_Number(KVBBstrText(s.number).Get());
        } else {
            parser->put_Source(s.source);
            parser->put_SourceName(KVBBstrText(s.sourceName).Get());
            parser->put_StringEnd(KVBBstrText(s.end).Get());
            parser->put_Name(KVBBstrText(s.name).Get());
        }
    }
    // Reads back through the same interfaces that Put writes to, so the two must change together
    // when a setting is added.
    MarkerSettings Get() {
        MarkerSettings s;
        descriptor->get_Flags(&s.flags);
        // Read supplies the output pointer, and the lambda picks the getter to call with it.
        s.start = Read([&](BSTR* out) { return descriptor->get_String(out); });
        if (iterator) {
            iterator->get_Source(&s.source);
            s.sourceName = Read([&](BSTR* out) { return iterator->get_SourceName(out); });
            s.end = Read([&](BSTR* out) { return iterator->get_StringEnd(out); });
            s.name = Read([&](BSTR* out) { return iterator->get_Name(out); });
            s.number = Read([&](BSTR* out) { return iterator->get_Number(out); });
        } else {
            parser->get_Source(&s.source);
            s.sourceName = Read([&](BSTR* out) { return parser->get_SourceName(out); });
            s.end = Read([&](BSTR* out) { return parser->get_StringEnd(out); });
            s.name = Read([&](BSTR* out) { return parser->get_Name(out); });
        }
        return s;
    }
    // Sets a property by its name instead of through a typed setter, with the word wrapped in a
    // Variant.
    void PutWord(const char16_t* name, LONG word) {
        vlm::test::PutProperty(descriptor.Get(), name, vlm::Variant(word));
    }
    std::vector<std::u16string> Items() { return vlm::test::Items(descriptor.Get()); }
    // Takes any callable that fills a BSTR pointer, so one helper serves the getters of all three
    // interfaces. The text is copied into a std::string because the Bstr ends with this call.
    template <class Getter> static std::string Read(Getter get) {
        vlm::Bstr value;
        get(value.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(value.View());
    }

    // Declared first, so the temporary home is there before the classes below are set up and goes
    // away after them.
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    // The four classes are declared ahead of the interface pointers. Members are destroyed in
    // reverse order, so the components are released while their classes are still in place.
    ScopedClass blockParserClass = ScopedClass::Of<CKVBBlockParser>(CLSID_KVBBlockParser);
    ScopedClass lineParserClass = ScopedClass::Of<CKVBLineParser>(CLSID_KVBLineParser);
    ScopedClass blockIteratorClass = ScopedClass::Of<CKVBBlockIterator>(CLSID_KVBBlockIterator);
    ScopedClass lineIteratorClass = ScopedClass::Of<CKVBLineIterator>(CLSID_KVBLineIterator);
    // Null until the first Make.
    const MarkerSheet* current = nullptr;
    // ui, descriptor and one of the two pointers after them refer to the same component.
    ComPtr<IKVBUserInterface> ui;
    ComPtr<IKVBComponent> descriptor;
    ComPtr<IKVBParser> parser;
    ComPtr<IKVBIterator> iterator;
};
