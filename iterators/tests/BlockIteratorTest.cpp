/*
 * Runs a block iterator over small texts and compares each block it cuts out, and the number that
 * goes with it, with the expected lines. Settings go in first: flags and start marker through the
 * descriptor, the end marker through the iterator itself. A Start then makes the first search and
 * Next the following ones, both writing into the variables handed to Start. Walk and Collect turn
 * such a run into a list of strings. The last tests leave the data aside and check the trace lines
 * and the script calls the same settings lead to.
 */
#include "iterators/tests/IteratorTestSupport.h"

#include "framework/interfaces/DataObjectCreation.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/tests/DataObjectTestSupport.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/variables/ValueExchange.h"

namespace block_iterator_test {

namespace {

// A walk that has not ended after this many items is a loop that never ends.
constexpr int kRunawayItems = 50;

// Holds one iterator for a whole test, so a setting stays until it is written again. Tables that
// loop over cases therefore set all the values they depend on in each round.
class BlockIteratorTest : public IteratorFixture {
protected:
    // A failed assertion here keeps the test body from running, so the tests use both pointers
    // without checking them. The script name set at the end is the one that shows up in the trace
    // and as the object name in the generated script.
    void SetUp() override {
        iterator = Create<IKVBIterator>(CLSID_KVBBlockIterator);
        ASSERT_TRUE(iterator);
        // The descriptor is the iterator's own, so what is written through it steers the next
        // search.
        iterator->get_Component(descriptor.ReleaseAndGetAddressOf());
        descriptor->put_ScriptName(vlm::Bstr(u"BlockIterator1").Get());
    }

    // Replaces the flags and both markers together. The expression options set by SetRegexpFlags
    // are custom properties and are not touched, so they carry over to later runs in the same
    // test.
    void Configure(LONG flags, const std::string& start, const std::string& end) {
        descriptor->put_Flags(flags);
        descriptor->put_String(Text(start).Get());
        iterator->put_StringEnd(Text(end).Get());
    }
    // Stores the options of one marker's expression as a 32-bit integer under the given property
    // name. This word is separate from the descriptor's flags, and its bits have other meanings:
    // 0x1000000 makes the end marker an expression in the flags, but ignores case in here.
    void SetRegexpFlags(const char* name, LONG word) {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant value(int32_t{word});
        put_CustomProperty(properties.Get(), name, value.Get());
    }

    // Every item of a Start over data and the Next calls after it, as "block|number", up to the
    // first search that fails; that one must report 0 and leave the result variable empty.
    std::vector<std::string> Walk(const std::string& data) {
        // The old text makes the final check in Collect meaningful even when the very first search
        // fails: the variable can read as empty only if that search cleared it.
        const ComPtr<IDispatchEx> block = Variable(vlm::Variant(u"stale"));
        const ComPtr<IDispatchEx> number = Variable();
        // Neither 0 nor 1, so a Start that leaves the result unwritten skips the loop in Collect
        // and fails its check for 0.
        LONG found = -1;
        EXPECT_EQ(iterator->Start(Text(data).Get(), block.Get(), number.Get(), &found), S_OK);
        return Collect(found, block.Get(), number.Get());
    }
    // Takes over after a Start whose answer is in found. Each item is read before Next is called,
    // because Next writes the following block into the same variables. A null number reads as
    // "(empty)", which is how the tests without a number variable recognize it.
    std::vector<std::string> Collect(LONG found, IDispatch* block, IDispatch* number) {
        std::vector<std::string> items;
        // The size limit turns an endless loop into a failure: after 50 items found is still 1,
        // and the check below reports it.
        while (found == 1 && items.size() < kRunawayItems) {
            items.push_back(ValueOf(block) + "|" + ValueOf(number));
            EXPECT_EQ(iterator->Next(&found), S_OK);
        }
        EXPECT_EQ(found, 0);
        EXPECT_EQ(ValueOf(block), "(empty)");
        return items;
    }

    ComPtr<IKVBIterator> iterator;
    // Carries the flags, the start marker, the script name and the custom properties, while the
    // end marker, the source and the variable names are set on the iterator.
    ComPtr<IKVBComponent> descriptor;
};

using Items = std::vector<std::string>;

// The low bits choose where a block starts and the bits from 0x10000 on where it ends; with
// neither set, the block is the whole data. The expected blocks end each line in \r\n whatever the
// data used, also a last line without a line end: "one line" becomes "one line\r\n". A CR with no
// LF behind it is part of its line, so "a\rb" stays one line.
TEST_F(BlockIteratorTest, BlocksFollowTheStartAndEndModes) {
    // With endAtMarker a block whose end marker never comes is no block at all; with
    // endAtMarkerOrData the same block runs to the last line. Leaving out both end bits ignores
    // the end text.
    constexpr LONG startAtMarker = 0x1, endAtMarker = 0x10000, endAtMarkerOrData = 0x20000;
    const struct Case {
        const char* what;
        LONG flags;
        const char* start;
        const char* end;
        // A std::string and not a pointer, because one case holds a NUL byte and passes its
        // length, 6, explicitly. The line "a\0b" gives the block text "a", yet the lines after it
        // are still read.
        std::string data;
        // The numbers count the blocks handed out, not those met: with 0x800 an empty first block
        // is passed over and "x" gets number 1, without it "x" gets 2. Emptiness is judged after
        // 0x200 has removed empty lines, so a block of two empty lines is ignored when both bits
        // are set but a block of one empty line counts under 0x800 alone. For the end marker
        // "E1\nE2", a lone E1 followed by x belongs to the block, giving "b\r\nE1\r\nx\r\n".
        Items items;
    } cases[] = {
        {"between markers, the next after the previous end",
         startAtMarker | endAtMarker,
         "BEGIN",
         "END",
         "BEGIN\na\nEND\nBEGIN\nb\nEND\n",
         {"a\r\n|1", "b\r\n|2"}},
        {"from the beginning up to each end marker",
         endAtMarker,
         "",
         "END",
         "a\nEND\nb\nEND\n",
         {"a\r\n|1", "b\r\n|2"}},
        {"an end marker that never comes, or the end of the data",
         startAtMarker | endAtMarkerOrData,
         "BEGIN",
         "STOP",
         "x\nBEGIN\na\nb",
         {"a\r\nb\r\n|1"}},
        {"an end marker that never comes fails",
         startAtMarker | endAtMarker,
         "BEGIN",
         "STOP",
         "BEGIN\na\nb\n",
         {}},
        {"to the end of the data", startAtMarker, "BEGIN", "", "x\nBEGIN\na\r\nb\r\n", {"a\r\nb\r\n|1"}},
        {"a start mode outside the list starts at the beginning",
         0x7 | endAtMarker,
         "",
         "END",
         "a\nEND\n",
         {"a\r\n|1"}},
        {"an end marker at once gives an empty block",
         startAtMarker | endAtMarker,
         "BEGIN",
         "END",
         "BEGIN\nEND\nBEGIN\nx\nEND\n",
         {"|1", "x\r\n|2"}},
        {"an empty block does not count with IgnoreEmptyBlocks",
         startAtMarker | endAtMarker | 0x800,
         "BEGIN",
         "END",
         "BEGIN\nEND\nBEGIN\nx\nEND\n",
         {"x\r\n|1"}},
        {"a block of one empty line counts",
         startAtMarker | endAtMarker | 0x800,
         "BEGIN",
         "END",
         "BEGIN\nEND\nBEGIN\n\nEND\n",
         {"\r\n|1"}},
        {"RemoveEmptyLines leaves empty lines out",
         startAtMarker | endAtMarker | 0x200,
         "BEGIN",
         "END",
         "BEGIN\n\na\n\r\nb\nEND\n",
         {"a\r\nb\r\n|1"}},
        {"an emptied block is ignored",
         startAtMarker | endAtMarker | 0x200 | 0x800,
         "BEGIN",
         "END",
         "BEGIN\n\n\nEND\nBEGIN\nc\nEND",
         {"c\r\n|1"}},
        {"IncludeText takes in both markers",
         startAtMarker | 0x80 | endAtMarker | 0x800000,
         "BEGIN",
         "END",
         "BEGIN\na\nEND\n",
         {"BEGIN\r\na\r\nEND\r\n|1"}},
        {"a two-line end marker: the next search starts after its second line",
         startAtMarker | endAtMarker,
         "B",
         "E1\nE2",
         "B\na\nE1\nE2\nB\nb\nE1\nx\nE1\nE2\n",
         {"a\r\n|1", "b\r\nE1\r\nx\r\n|2"}},
        {"IncludeText takes in both lines of a two-line end marker",
         startAtMarker | endAtMarker | 0x800000,
         "B",
         "E1\nE2",
         "B\na\nE1\nE2\nB\nb\nE1\nE2\n",
         {"a\r\nE1\r\nE2\r\n|1", "b\r\nE1\r\nE2\r\n|2"}},
        {"an end marker running past the last line",
         startAtMarker | endAtMarker | 0x800000,
         "B",
         "E1\nE2",
         "B\na\nE1",
         {"a\r\nE1\r\n|1"}},
        {"a start marker running past the last line",
         startAtMarker | 0x80,
         "x\ny\nz",
         "",
         "a\nx\ny",
         {"x\r\ny\r\n|1"}},
        {"a two-line start marker",
         startAtMarker | endAtMarker,
         "S1\nS2",
         "E",
         "S1\nq\nS1\nS2\nin\nE\n",
         {"in\r\n|1"}},
        {"start IncludeText without a start marker changes nothing",
         0x80 | endAtMarker,
         "",
         "E",
         "a\nE\n",
         {"a\r\n|1"}},
        {"no lines at all", startAtMarker | endAtMarker, "B", "E", "", {}},
        {"an empty start marker is never found", startAtMarker | endAtMarker, "", "E", "a\nE\n", {}},
        {"text ends at a NUL byte in a line", endAtMarker, "", "E", std::string("a\0b\nE\n", 6), {"a\r\n|1"}},
        {"no line end at all", 0, "", "", "one line", {"one line\r\n|1"}},
        {"a lone CR at a line's start stays in it", endAtMarker, "", "E", "\rab\nE", {"\rab\r\n|1"}},
        {"a lone CR in a line's middle stays in it", endAtMarker, "", "E", "a\rb\nE", {"a\rb\r\n|1"}},
        {"a lone CR at a line's end stays in it", endAtMarker, "", "E", "ab\r\r\nE", {"ab\r\r\n|1"}},
        {"a marker sees the text after a lone CR",
         startAtMarker | endAtMarker,
         "B",
         "E",
         "x\rB\r\nin\r\ny\rE\r\n",
         {"in\r\n|1"}},
    };
    // The cases share one iterator, so they also show that a new Start forgets the position and
    // the count of the run before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.flags, c.start, c.end);
        EXPECT_EQ(Walk(c.data), c.items);
    }
}

// An expression (0x100) takes precedence over whole text (0x40): "^TOTAL$" under 0x140 finds a
// line that its literal text would not match. Without these bits or 0x20 the marker may stand
// anywhere in the line. Case counts only with 0x10 for plain text, while an expression minds case
// by its own options, so "t.tal" passes over both "Total" and "TOTAL".
TEST_F(BlockIteratorTest, MarkerLinesCompareByTheirBits) {
    // The block runs from after the start marker's line to the end of the data, so it shows where the
    // marker was found: line 1, 2 or 3.
    const std::string data = "intro\n  Total: 5\nTOTAL\ntotal: 7\n";
    const Items atLine1{"TOTAL\r\ntotal: 7\r\n|1"}, atLine2{"total: 7\r\n|1"}, atLine3{"|1"}, nowhere{};
    const struct Case {
        const char* what;
        LONG bits;
        const char* start;
        Items items;
    } cases[] = {
        {"contained, without case", 0x0, "total", atLine1},
        {"contained, with case", 0x10, "total", atLine3},
        {"contained, with case, capitals", 0x10, "TOTAL", atLine2},
        {"line start", 0x20, "total", atLine2},
        {"line start with its blanks", 0x20, "  total", atLine1},
        {"line start with case", 0x30, "total", atLine3},
        {"whole text", 0x40, "total", atLine2},
        {"whole text with case", 0x50, "Total", nowhere},
        {"whole text before line start", 0x60, "total", atLine2},
        {"expression", 0x100, "^to[a-z]+:", atLine3},
        {"expression before whole text", 0x140, "^TOTAL$", atLine2},
        {"expression, case by its own options", 0x100, "t.tal", atLine3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0x1 makes the search look for the start marker. No end mode is set, so the block takes
        // the rest of the data and each case has at most one item.
        Configure(0x1 | c.bits, c.start, "");
        EXPECT_EQ(Walk(data), c.items);
    }
}

// Two different option words are used at once, so options shared between the markers or swapped
// would change the result.
TEST_F(BlockIteratorTest, EachMarkerUsesItsOwnExpressionOptions) {
    // The start marker matches the whole line only under RegMatch; the end marker ignores case.
    SetRegexpFlags("StartRegexpFlags", 0x10000000);
    SetRegexpFlags("EndRegexpFlags", 0x1000000);
    // 0x100 and 0x1000000 make the start and the end marker expressions.
    Configure(0x1 | 0x100 | 0x10000 | 0x1000000, "item", "end");
    // "item 1" is more than the expression covers, so the first block starts after the bare "item"
    // line. "End" then closes it although the expression says "end", leaving "y". A start marker
    // that merely searched would have matched "item 1" and given "x" as block 1.
    EXPECT_EQ(Walk("item 1\nx\nEND\nitem\ny\nEnd\n"), Items({"y\r\n|1"}));
}

// A broken expression is a search without a result and not a failed call: Start still answers
// S_OK.
TEST_F(BlockIteratorTest, AnExpressionThatDoesNotCompileMatchesNothingAndIsTraced) {
    const ComPtr<IteratorTestDebugger> debugger = AttachNewDebugger<IteratorTestDebugger>(iterator.Get());
    // "(" is an unfinished group. The data holds the same character as a line of its own, so
    // falling back to a plain text comparison would find it and give the block "a".
    Configure(0x1 | 0x100 | 0x10000, "(", "END");
    EXPECT_EQ(Walk("(\na\nEND\n"), Items());
    // The start marker is tried on all three lines and fails on each, so the error is traced three
    // times. The end marker is never reached.
    const auto errors =
        std::count_if(debugger->lines.begin(), debugger->lines.end(),
                      [](const std::string& l) { return l.rfind("Error in regular expression: ", 0) == 0; });
    EXPECT_EQ(errors, 3) << "one per data line compared";
    EXPECT_EQ(debugger->lines.back(), "Status: Failed");
}

// A marker may name variables as <%Name%>. AddVariable copies the text a variable has at that
// moment, and the markers are built from these copies, so a script that changes the variable
// inside the loop does not move the markers.
TEST_F(BlockIteratorTest, PlaceholdersKeepTheValuesCapturedBeforeStart) {
    Configure(0x1 | 0x10000, "<%From%>", "<%To%>");
    const ComPtr<IDispatchEx> from = Variable(vlm::Variant(u"FROM"));
    const ComPtr<IDispatchEx> to = Variable(vlm::Variant(u"first"));
    LONG kept = -1;
    EXPECT_EQ(iterator->AddVariable(vlm::Bstr(u"From").Get(), from.Get(), &kept), S_OK);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(iterator->AddVariable(vlm::Bstr(u"To").Get(), to.Get(), &kept), S_OK);
    const ComPtr<IDispatchEx> later = Variable(vlm::Variant(u"TO"));
    // Adding a name again replaces its text: "To" was "first", which occurs nowhere in the data,
    // and is now "TO".
    EXPECT_EQ(iterator->AddVariable(vlm::Bstr(u"To").Get(), later.Get(), &kept), S_OK);
    EXPECT_EQ(kept, 1);
    // Values that are no text, and objects without a value, are not kept.
    for (const ComPtr<IDispatchEx>& odd : {Variable(vlm::Variant(int32_t{5})), Variable()}) {
        // A refused value leaves the earlier one in force. "From" still stands for "FROM"
        // afterwards, otherwise the Start below would find nothing.
        EXPECT_EQ(iterator->AddVariable(vlm::Bstr(u"From").Get(), odd.Get(), &kept), S_OK);
        EXPECT_EQ(kept, 0);
    }
    // A null name is refused in the same way, with S_OK and 0, not with an error code.
    EXPECT_EQ(iterator->AddVariable(nullptr, from.Get(), &kept), S_OK);
    EXPECT_EQ(kept, 0);

    const ComPtr<IDispatchEx> block = Variable();
    LONG found = 0;
    iterator->Start(Text("FROM\na\nTO\nFROM\nb\nTO\n").Get(), block.Get(), nullptr, &found);
    // Changed between the first and the second block. Were the marker read from the variable
    // again, the line "b" would end the second block at once and leave it empty.
    PutVariableValueEx(later.Get(), vlm::Variant(u"b").Get());
    EXPECT_EQ(Collect(found, block.Get(), nullptr), Items({"a\r\n|(empty)", "b\r\n|(empty)"}));
}

// The number variable is optional. A null pointer for it changes nothing in the blocks found or in
// how the loop ends.
TEST_F(BlockIteratorTest, TheNumberVariableIsWrittenOnlyWhenGiven) {
    Configure(0x10000, "", "E");
    const ComPtr<IDispatchEx> block = Variable();
    const ComPtr<IDispatchEx> number = Variable(vlm::Variant(u"untouched"));
    LONG found = 0;
    iterator->Start(Text("a\nE\nb\nE\n").Get(), block.Get(), nullptr, &found);
    EXPECT_EQ(Collect(found, block.Get(), nullptr), Items({"a\r\n|(empty)", "b\r\n|(empty)"}));
    EXPECT_EQ(ValueOf(number.Get()), "untouched");
    // A new Start begins again at number 1.
    EXPECT_EQ(Walk("c\nE\n"), Items({"c\r\n|1"}));
}

// The generated loop does not look at what Next returns; it goes on while the result variable's
// value is not null. Clearing that variable on a failed search is therefore what ends the loop,
// and a block left over from before would keep it running.
TEST_F(BlockIteratorTest, SearchesThatFindNothingEmptyTheResultVariable) {
    Configure(0x1 | 0x10000, "B", "E");
    const ComPtr<IDispatchEx> block = Variable(vlm::Variant(u"stale"));
    LONG found = -1;
    // Start2 over something that is no data object.
    EXPECT_EQ(iterator->Start2(descriptor.Get(), block.Get(), nullptr, &found), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ValueOf(block.Get()), "(empty)");
    PutVariableValueEx(block.Get(), vlm::Variant(u"stale").Get());
    EXPECT_EQ(iterator->Start2(nullptr, block.Get(), nullptr, &found), S_OK);
    EXPECT_EQ(ValueOf(block.Get()), "(empty)");
    // A null text.
    PutVariableValueEx(block.Get(), vlm::Variant(u"stale").Get());
    EXPECT_EQ(iterator->Start(nullptr, block.Get(), nullptr, &found), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ValueOf(block.Get()), "(empty)");
    // Next after the end, again and again.
    for (int i = 0; i < 3; ++i) {
        // Filled again in each round, so that each Next has to clear the variable itself. Next is
        // not given the variable; it uses the one from the last Start.
        PutVariableValueEx(block.Get(), vlm::Variant(u"stale").Get());
        EXPECT_EQ(iterator->Next(&found), S_OK);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(ValueOf(block.Get()), "(empty)");
    }
}

// A data object has a position and a length that limit what is searched, and markers outside these
// limits do not count.
TEST_F(BlockIteratorTest, DataObjectsAreSearchedWithinTheirWindow) {
    vlm::test::ServedDataObject served;
    const std::string bytes = "B\nskipped\nE\nB\nin window\nE\nB\nafter\nE\n";
    ComPtr<IKVBDataObject> data;
    ASSERT_EQ(KVBCreateDataObject(bytes.c_str(), VT_UI1, data.ReleaseAndGetAddressOf()), S_OK);
    // Byte 12 is the second "B", and 14 bytes from there take in "B\n" (2), "in window\n" (10) and
    // "E\n" (2). The blocks before and after the window stay unseen, and the one inside is number
    // 1.
    data->put_Position(12);
    data->put_Length(14);
    Configure(0x1 | 0x10000, "B", "E");
    const ComPtr<IDispatchEx> block = Variable();
    const ComPtr<IDispatchEx> number = Variable();
    LONG found = 0;
    ASSERT_EQ(iterator->Start2(data.Get(), block.Get(), number.Get(), &found), S_OK);
    EXPECT_EQ(Collect(found, block.Get(), number.Get()), Items({"in window\r\n|1"}));

    // A window shrunk under a running loop ends it rather than reading outside.
    data->put_Length(40);
    // The wider window now also holds the block "after", so a Next without the change below would
    // succeed.
    ASSERT_EQ(iterator->Start2(data.Get(), block.Get(), number.Get(), &found), S_OK);
    EXPECT_EQ(found, 1);
    // The window now ends at byte 14, while the next search would go on at byte 26, behind the
    // second "E" line.
    data->put_Length(2);
    EXPECT_EQ(iterator->Next(&found), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ValueOf(block.Get()), "(empty)");
}

// The settings and the source are traced once per Start. Each search then adds its iteration
// number, the variables it wrote and its status.
TEST_F(BlockIteratorTest, TheTraceHeadComesOncePerStart) {
    const ComPtr<IteratorTestDebugger> debugger = AttachNewDebugger<IteratorTestDebugger>(iterator.Get());
    descriptor->put_RenderTitle(vlm::Bstr(u"Items").Get());
    iterator->put_Name(vlm::Bstr(u"Block").Get());
    iterator->put_Number(vlm::Bstr(u"N").Get());
    // Besides the modes this sets case for the start marker, both empty line options, and whole
    // text and IncludeText for the end marker, so that each shows up as a word in the trace.
    // IncludeText is also why the block below contains E and F.
    Configure(0x1 | 0x10 | 0x200 | 0x800 | 0x20000 | 0x400000 | 0x800000, "B", "E\nF");
    EXPECT_EQ(Walk("B\na\nE\nF\n"), Items({"a\r\nE\r\nF\r\n|1"}));
    // Text of several lines is indented to stand below its first line: "Source: " has 8
    // characters, so its further lines start with 8 blanks. The second search finds nothing and
    // adds just its number and status, with no variable lines.
    const std::vector<std::string> expected = {
        "RenderTitle: Items",
        "ScriptName: BlockIterator1",
        "Action: Iterate Blocks",
        "Flags: RemoveEmptyLines IgnoreEmptyBlocks ",
        "Block Start after: Defined text",
        "Defined text: B\n",
        "Start block flags: MatchCase ",
        "Block continue until: Defined text",
        "Defined text or end of source: E\n"
        "                               F\n",
        "End block flags: NoCase WholeText IncludeText ",
        "Source: B\n"
        "        a\n"
        "        E\n"
        "        F\n",
        "Iteration: 1",
        "Setup variable: Block",
        "Variable data: a\n"
        "               E\n"
        "               F\n",
        "Setup variable: N",
        "Variable data: 1",
        "Status: Succeeded",
        "Iteration: 2",
        "Status: Failed",
    };
    EXPECT_EQ(debugger->lines, expected);

    debugger->lines.clear();
    // No start or end mode is set, so the trace names the begin and end of the data and leaves out
    // the marker texts, even though the end text is "x". The compare words are listed all the
    // same.
    Configure(0x100 | 0x1000000, "", "x");
    // Only the end marker gets options of its own. The start marker has none stored and is traced
    // with NotDotNewline, a word the end marker's line does not have.
    SetRegexpFlags("EndRegexpFlags", 0x1000000 | 0x10);
    // An empty source is traced as an empty line, without the "Source:" label.
    Walk("");
    EXPECT_EQ(debugger->lines, std::vector<std::string>({
                                   "RenderTitle: Items",
                                   "ScriptName: BlockIterator1",
                                   "Action: Iterate Blocks",
                                   "Flags: ",
                                   "Block Start after: Begin of data",
                                   "Start block flags: RegExp NotDotNewline RegSearch",
                                   "Block continue until: End of data",
                                   "End block flags: RegExp IgnoreCase RegSearch",
                                   "",
                                   "Iteration: 1",
                                   "Status: Failed",
                               }));
}

// Checks the script text that runs the iterator in a rule. The source number picks the argument: 0
// the subject, 1 the body object, 6 a header and 7 a variable. The body goes through Start2
// because it is an object, the others through Start as text. Names are pasted into the script as
// they are, so a result or number name that is no identifier replaces the whole loop by a block
// that sets Retval to false.
TEST_F(BlockIteratorTest, TheLoopFragmentFollowsTheSource) {
    const struct Case {
        const char* what;
        LONG source;
        // Read for a header or a variable. A header name becomes a script string with quotes and
        // backslashes escaped. A variable name must be an identifier, as "a);x(" would break up
        // the call; such a name, like an unknown source number, gives the empty string as data.
        const char* sourceName;
        const char* name;
        const char* number;
        // What the engine was asked to do, in order: declare the variables, write the code, then
        // add the item. The declarations have to come first because the Start call uses the
        // variables. The variables named in the iterator are declared even if the loop is then
        // left out, as long as their names are identifiers.
        std::vector<std::string> calls;
    } cases[] = {
        {"subject with a number",
         0,
         "",
         "Block",
         "N",
         {"Variable|Block new Object", "Variable|N new Object",
          "Code|var BlockIterator1_Retval = BlockIterator1.Start(message.Subject,Block,N);\n"
          "for(;BlockIterator1_Retval && !Stopped && Retval && Block.value != null;BlockIterator1.Next())\n{",
          "Item|BlockIterator1|6"}},
        {"body without a number",
         1,
         "",
         "Block",
         "",
         {"Variable|Block new Object",
          "Code|var BlockIterator1_Retval = BlockIterator1.Start2(message.BodyObject,Block);\n"
          "for(;BlockIterator1_Retval && !Stopped && Retval && Block.value != null;BlockIterator1.Next())\n{",
          "Item|BlockIterator1|6"}},
        {"a header named with quotes",
         6,
         "X-\"a\"\\b",
         "B",
         "",
         {"Variable|B new Object",
          "Code|var BlockIterator1_Retval = BlockIterator1.Start(message.Header(\"X-\\\"a\\\"\\\\b\"),B);\n"
          "for(;BlockIterator1_Retval && !Stopped && Retval && B.value != null;BlockIterator1.Next())\n{",
          "Item|BlockIterator1|6"}},
        {"a variable",
         7,
         "Lines",
         "B",
         "",
         {"Variable|B new Object", "Variable2|BlockIterator1|Lines|Lines|(null)",
          "Code|var BlockIterator1_Retval = BlockIterator1.Start(Lines.value,B);\n"
          "for(;BlockIterator1_Retval && !Stopped && Retval && B.value != null;BlockIterator1.Next())\n{",
          "Item|BlockIterator1|6"}},
        {"a variable that is no identifier",
         7,
         "a);x(",
         "B",
         "",
         {"Variable|B new Object",
          "Code|var BlockIterator1_Retval = BlockIterator1.Start(\"\",B);\n"
          "for(;BlockIterator1_Retval && !Stopped && Retval && B.value != null;BlockIterator1.Next())\n{",
          "Item|BlockIterator1|6"}},
        {"a source outside the list",
         8,
         "",
         "B",
         "",
         {"Variable|B new Object",
          "Code|var BlockIterator1_Retval = BlockIterator1.Start(\"\",B);\n"
          "for(;BlockIterator1_Retval && !Stopped && Retval && B.value != null;BlockIterator1.Next())\n{",
          "Item|BlockIterator1|6"}},
        {"no name",
         0,
         "",
         "",
         "N",
         {"Variable|N new Object", "Code|{\nRetval = false;", "Item|BlockIterator1|6"}},
        {"a name that is no identifier",
         0,
         "",
         "my block",
         "",
         {"Code|{\nRetval = false;", "Item|BlockIterator1|6"}},
        {"a number that is no identifier",
         0,
         "",
         "B",
         "1st",
         {"Variable|B new Object", "Code|{\nRetval = false;", "Item|BlockIterator1|6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        iterator->put_Source(c.source);
        iterator->put_SourceName(Text(c.sourceName).Get());
        iterator->put_Name(Text(c.name).Get());
        iterator->put_Number(Text(c.number).Get());
        // A new engine for each case, so its list of calls starts empty.
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(iterator.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        EXPECT_EQ(engine->calls, c.calls);
    }
}

// A placeholder's variable is passed to AddVariable before the loop's Start, since the markers use
// the values kept by then. "Start" occurs in both markers but is declared once, and "Odd name" is
// no identifier and gets no call.
TEST_F(BlockIteratorTest, PlaceholdersAreDeclaredBeforeTheLoopAndTheRunIsForgotten) {
    Configure(0x1 | 0x10000, "<%Start%><%Odd name%>", "<%End%><%Start%>");
    iterator->put_Name(vlm::Bstr(u"B").Get());
    iterator->put_Source(0);
    const ComPtr<IDispatchEx> value = Variable(vlm::Variant(u"x"));
    LONG kept = 0;
    // Were this value to outlive the script generation, the start marker would contain "x" and the
    // Walk at the end could find its first line.
    iterator->AddVariable(vlm::Bstr(u"Start").Get(), value.Get(), &kept);
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), ui), S_OK);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    // The first five calls are the placeholders and the result variable. The loop code and the
    // item behind them are covered by the test above.
    const std::vector<std::string> head(engine->calls.begin(), engine->calls.begin() + 5);
    EXPECT_EQ(head, std::vector<std::string>({
                        "Code|BlockIterator1.AddVariable(\"End\",End);",
                        "Variable|End new Object",
                        "Code|BlockIterator1.AddVariable(\"Start\",Start);",
                        "Variable|Start new Object",
                        "Variable|B new Object",
                    }));
    // The value kept before is gone: the start marker is empty again and never found.
    EXPECT_EQ(Walk("x\na\nx\n"), Items());
}

} // namespace

} // namespace block_iterator_test
