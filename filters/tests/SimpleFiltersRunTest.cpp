// The account, custom header and size filters in running rules: velmora run, as its own process with
// the libraries registered in a temporary home, over messages that Python's email package writes and
// two whose byte counts sit on either side of a KB. Each rule holds one filter and lets the later
// rules run too, so a rule matches a message exactly when its filter lets it through. The filters
// are set up and saved as component text in this process, as the rule editor would.
// The filter headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "filters/AccountFilter.h"
#include "filters/CustomHeaderFilter.h"
#include "filters/SizeFilter.h"
#include "filters/tests/FilterTestSupport.h"
#include "filters/tests/RunTestSupport.h"
#include "framework/text/BstrText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace simple_filters_run_test {

namespace {

const char* const kWriteMessages = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage

def write(name, lines, headers):
    m = EmailMessage()
    m['Subject'] = name
    m['From'] = 'alice@example.com'
    for field, value in headers:
        m[field] = value
    m.set_content(''.join('x' * 70 + '\n' for _ in range(lines)))
    with open(os.path.join(sys.argv[1], name + '.eml'), 'wb') as f:
        f.write(m.as_bytes(policy=policy.SMTP))

write('small', 1, [('X-Spam-Flag', 'YES')])
write('medium', 20, [('X-"Q"\\B', 'Odd')])
write('large', 90, [])
)PY";

const char* const kMessages[] = {"small", "medium", "large", "exact1024", "exact1025"};

struct FilterSetup {
    const char16_t* header = nullptr; // CustomString
    LONG flags = 0;                   // 0: the class's default
    const char16_t* search = u"";
    LONG larger = 0, isLarger = 0, smaller = 0, isSmaller = 0;
};

struct RuleCase {
    const char* title;
    CLSID filter;
    FilterSetup setup;
    std::set<std::string> hits;
};

const std::set<std::string> kAll(std::begin(kMessages), std::end(kMessages));

const RuleCase kRules[] = {
    {"Spam flag without case", CLSID_KVBCustomHeaderFilter, {u"X-Spam-Flag", 0, u"yes"}, {"small"}},
    {"Quotes and a backslash in the name",
     CLSID_KVBCustomHeaderFilter,
     {u"X-\"Q\"\\B", 6 | 0x200, u"odd"},
     {"medium"}},
    {"A line break in the name", CLSID_KVBCustomHeaderFilter, {u"X-Spam-Flag\r\nSubject", 0, u"yes"}, {}},
    {"Expression that does not compile", CLSID_KVBCustomHeaderFilter, {u"Subject", 6 | 0x80, u"("}, {}},
    {"Below 2 KB fails",
     CLSID_KVBSizeFilter,
     {nullptr, 0, u"", 0, 0, 2, 1},
     {"medium", "large", "exact1025"}},
    {"Above 5 KB fails",
     CLSID_KVBSizeFilter,
     {nullptr, 0, u"", 5, 1, 0, 0},
     {"small", "medium", "exact1024", "exact1025"}},
    {"Between 1 and 4 KB fails",
     CLSID_KVBSizeFilter,
     {nullptr, 0, u"", 1, 1, 4, 1},
     {"small", "large", "exact1024"}},
    {"Switched off", CLSID_KVBSizeFilter, {nullptr, 0, u"", 1, 0, 4, 0}, kAll},
    {"Any account", CLSID_KVBAccountFilter, {}, kAll},
    {"The account Work", CLSID_KVBAccountFilter, {nullptr, 0, u"Work"}, {}},
};

class SimpleFiltersRun : public FilterFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WriteMessages(home, kWriteMessages));
        for (const std::size_t size : {1024u, 1025u}) {
            std::string text = "Subject: exact" + std::to_string(size) + "\r\n\r\n";
            text.resize(size, 'x');
            std::ofstream(home.Path() + "/exact" + std::to_string(size) + ".eml", std::ios::binary) << text;
        }
        std::ofstream(rules, std::ios::binary) << RulesText();
        ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    }

    // The filter of rule n, set up as the case says, as component text at the depth of a rule set.
    std::string FilterText(const RuleCase& rule, int n) {
        ComPtr<IKVBFilter> filter = Create<IKVBFilter>(rule.filter);
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        const FilterSetup& s = rule.setup;
        d->put_ScriptName(KVBBstrText("F" + std::to_string(n)).Get());
        if (s.flags)
            d->put_Flags(s.flags);
        d->put_String(vlm::Bstr(s.search).Get());
        if (s.header)
            filter->put_CustomString(vlm::Bstr(s.header).Get());
        if (rule.filter == CLSID_KVBSizeFilter) {
            ComPtr<IKVBPropertyArray> properties = PropertiesOf(d.Get());
            for (const auto& [name, value] : {std::pair{u"Larger", s.larger},
                                              {u"IsLarger", s.isLarger},
                                              {u"Smaller", s.smaller},
                                              {u"IsSmaller", s.isSmaller}})
                properties->put_ItemByName(vlm::Bstr(name).Get(), *vlm::Variant(value));
        }
        ComPtr<IStream> stream = StreamOf("");
        EXPECT_EQ(IKVBPersistTextStream_SaveComponent(stream.Get(), filter.Get(), nullptr, 5), S_OK);
        return TextOf(stream.Get());
    }

    // One rule per case, each with its filter in the Filters holder; rule flag 1 lets the later rules
    // run after a match.
    std::string RulesText() {
        std::string rules;
        int number = 0;
        for (const RuleCase& rule : kRules) {
            ++number;
            rules += FiltersRuleText(number, rule.title, FilterText(rule, number));
        }
        return RuleSetText(rules);
    }

    ScopedClass accountClass = ScopedClass::Of<CKVBAccountFilter>(CLSID_KVBAccountFilter);
    ScopedClass headerClass = ScopedClass::Of<CKVBCustomHeaderFilter>(CLSID_KVBCustomHeaderFilter);
    ScopedClass sizeClass = ScopedClass::Of<CKVBSizeFilter>(CLSID_KVBSizeFilter);
    vlm::testing::TempHome home;
    const std::string rules = home.Path() + "/rules.txt";
};

TEST_F(SimpleFiltersRun, EachFilterLetsThroughExactlyTheMessagesItShould) {
    std::vector<std::string> args{"run", rules};
    for (const char* message : kMessages)
        args.push_back(home.Path() + "/" + message + ".eml");
    const vlm::testing::Outcome run = vlm::testing::Velmora(home, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::string expected;
    for (const char* message : kMessages) {
        expected += MessageReport(home.Path() + "/" + message + ".eml#1: " + message, kRules,
                                  [&](const RuleCase& rule) { return rule.hits.count(message) > 0; });
    }
    EXPECT_EQ(run.out, expected) << vlm::testing::ReadFile(rules);
}

// The header filter's trace shows the value of the oddly named field, so the message was asked for
// exactly that name.
TEST_F(SimpleFiltersRun, DebugRunShowsTheHeaderValuesTheFiltersSaw) {
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", "--debug", rules, home.Path() + "/medium.eml"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string expected[] = {
        "RenderTitle: Header Field Filter",
        "ScriptName: F2",
        "Flags: NoCase WholeString",
        "Data: odd",
        "Source: Odd",
        "Status: Succeeded",
        "ScriptName: F4",
        "Error in regular expression: ",
        "Source: medium",
        "Status: Failed",
    };
    std::size_t at = 0;
    for (const std::string& line : expected) {
        at = run.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << run.out;
    }
}

} // namespace

} // namespace simple_filters_run_test
