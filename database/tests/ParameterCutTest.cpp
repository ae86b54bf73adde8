// A value longer than the text parameter its provider describes, through Database Access and Simple
// Database Access: cut to the size, never inside a character, with a "Warning" debug line. The ODBC
// provider never describes parameters by itself (it takes the descriptions its callers give, and both
// components describe theirs as long text, which is never cut), so a session standing in for a provider
// that knows its columns describes each command's one parameter.
#include "database/tests/DatabaseTestSupport.h"
#include "platform/atl/ComClass.h"

#include <algorithm>

namespace parameter_cut_test {

// The real session's commands, each with one input parameter described as type of size characters.
class DescribingSession final : public vlm::ComClass<DescribingSession, IOpenRowset, IDBCreateCommand> {
public:
    DescribingSession(IOpenRowset* session, std::u16string type, DBLENGTH size)
        : session_(session), type_(std::move(type)), size_(size) {}

    HRESULT OpenRowset(IUnknown* outer, DBID* tableId, DBID* indexId, REFIID riid, ULONG propertySets,
                       DBPROPSET properties[], IUnknown** rowset) override {
        return session_->OpenRowset(outer, tableId, indexId, riid, propertySets, properties, rowset);
    }
    HRESULT CreateCommand(IUnknown* outer, REFIID riid, IUnknown** command) override {
        ComPtr<IDBCreateCommand> creator;
        HRESULT hr = QueryInterfaceTo(session_.Get(), creator);
        ComPtr<ICommandWithParameters> made;
        if (SUCCEEDED(hr))
            hr = creator->CreateCommand(outer, ICommandWithParameters::iid,
                                        reinterpret_cast<IUnknown**>(made.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            return hr;
        const DB_UPARAMS ordinal = 1;
        std::u16string name = u"p1";
        const DBPARAMBINDINFO info{type_.data(), name.data(), size_, DBPARAMFLAGS_ISINPUT, 0, 0};
        hr = made->SetParameterInfo(1, &ordinal, &info);
        return FAILED(hr) ? hr : made->QueryInterface(riid, reinterpret_cast<void**>(command));
    }

private:
    ComPtr<IOpenRowset> session_;
    std::u16string type_;
    DBLENGTH size_;
};

class ParameterCut : public DatabaseFixture {
protected:
    ParameterCut() {
        connection = SqliteConnection(home.Path() + "/notes.db");
        Exec(connection, "CREATE TABLE notes(id INTEGER PRIMARY KEY, note TEXT)");
        opened.Open(connection, nullptr);
    }

    // Runs component on the describing session as its cached connection; the "Warning" lines it wrote.
    std::vector<std::string> RunDescribed(IKVBProcessor* component, const std::u16string& type, DBLENGTH size,
                                          IDispatch* note) {
        ComPtr<DescribingSession> described;
        EXPECT_EQ(vlm::CreateObject(described, opened.Session(), type, size), S_OK);
        ComPtr<IKVBCacheSupport> cache;
        QueryInterfaceTo(message.Get(), cache);
        cache->put_Item(Text(KVBFormatCacheKey(connection, "Rowset")).Get(),
                        static_cast<IOpenRowset*>(described.Get()));
        EnableCache(component, 1, 0);
        ComPtr<OutputTestDebugger> debugger;
        vlm::CreateObject(debugger);
        ComPtr<IKVBDebugSupport> support;
        EXPECT_EQ(QueryInterfaceTo(component, support), S_OK);
        support->put_Debugger(debugger.Get());
        EXPECT_EQ(RunComponent(component, {{"Note", note}}, message.Get()), 1);
        std::vector<std::string> warnings;
        std::copy_if(debugger->lines.begin(), debugger->lines.end(), std::back_inserter(warnings),
                     [](const std::string& line) { return line.rfind("Warning", 0) == 0; });
        return warnings;
    }

    std::string connection;
    KVBDatabaseConnection opened;
};

TEST_F(ParameterCut, ALongerValueIsCutToTheDescribedSizeWithAWarning) {
    struct Case {
        std::u16string type;
        DBLENGTH size;
        std::string value, stored;
        std::string cut; // "kept of its whole" in bytes (STR) or UTF-16 units (WSTR); empty: nothing cut
    };
    const Case cases[] = {
        {u"DBTYPE_VARCHAR", 5, "abcdefgh", "abcde", "5 of its 8"},
        {u"DBTYPE_WVARCHAR", 5, "abcdefgh", "abcde", "5 of its 8"},
        {u"DBTYPE_VARCHAR", 5, "abcde", "abcde", ""},
        {u"DBTYPE_WVARCHAR", 5, "abcde", "abcde", ""},
        // "ë" is two bytes and "😀" two UTF-16 units: a cut through either backs off to before it.
        {u"DBTYPE_VARCHAR", 3, "Zoë!", "Zo", "2 of its 5"},
        {u"DBTYPE_WVARCHAR", 2, "a😀b", "a", "1 of its 4"},
    };
    // Both write their caption lines without a line end, as every component does.
    const auto warnings = [](const std::string& subject, const Case& c) {
        if (c.cut.empty())
            return std::vector<std::string>();
        return std::vector<std::string>{"Warning: The value " + subject + " is cut to " + c.cut +
                                        " characters, the parameter's size"};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vlm::WideToAnsi(c.type) + " " + c.value);
        ComPtr<IDispatchEx> note = Variable(TextValue(c.value));
        ComPtr<IKVBProcessor> writer = NewDBWriter(connection, "INSERT INTO notes(note) VALUES(?)", "Note=p1",
                                                   kKVBDBWriterDynamicBinding);
        EXPECT_EQ(RunDescribed(writer.Get(), c.type, c.size, note.Get()), warnings("of Note", c));
        ComPtr<IKVBProcessor> update =
            NewDatabaseUpdate(connection, "notes", 1, {{"note", "Update", "Note"}});
        EXPECT_EQ(RunDescribed(update.Get(), c.type, c.size, note.Get()), warnings("for note", c));
        EXPECT_EQ(Query(connection, "SELECT note FROM notes"), (TableRows{{c.stored}, {c.stored}}));
        Exec(connection, "DELETE FROM notes");
    }
}

} // namespace parameter_cut_test
