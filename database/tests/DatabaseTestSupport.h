// What the database components' tests share: the classes served in-process, a message with its
// session, components set up and run as the rule script runs them, and a look at a table through the
// OLE DB interfaces, independent of the components.
#pragma once

#include "database/DBWriter.h"
#include "database/DatabaseConnection.h"
#include "database/DatabaseIterator.h"
#include "database/DatabaseUpdate.h"
#include "database/DynamicAccessors.h"
#include "engine/Message.h"
#include "engine/Session.h"
#include "framework/holders/CacheSupport.h"
#include "output/tests/OutputTestSupport.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

inline constexpr const char* kSqliteDriverPath = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

inline std::string SqliteConnection(const std::string& file) {
    return "Provider=MSDASQL;Extended Properties=\"DRIVER=" + std::string(kSqliteDriverPath) +
           ";Database=" + file + "\"";
}

using TableRows = std::vector<std::vector<std::optional<std::string>>>;

// Runs sql on the data source of connection; the rows of its result (text columns as text, NULL as
// nullopt, other types as "(type N)"). Fails the test on an OLE DB failure.
inline TableRows Query(const std::string& connection, const std::string& sql) {
    TableRows rows;
    KVBDatabaseConnection opened;
    try {
        opened.Open(connection, nullptr);
    } catch (...) {
        ADD_FAILURE() << "cannot open " << connection;
        return rows;
    }
    ComPtr<IDBCreateCommand> creator;
    QueryInterfaceTo(opened.Session(), creator);
    ComPtr<IUnknown> created;
    creator->CreateCommand(nullptr, ICommandText::iid, created.ReleaseAndGetAddressOf());
    ComPtr<ICommandText> command;
    created.As(command);
    command->SetCommandText(DBGUID_DEFAULT, vlm::AnsiToWide(sql).c_str());
    ComPtr<IUnknown> result;
    const HRESULT hr =
        command->Execute(nullptr, IRowset::iid, nullptr, nullptr, result.ReleaseAndGetAddressOf());
    EXPECT_EQ(hr, S_OK) << sql;
    if (!result)
        return rows;
    ComPtr<IRowset> rowset;
    result.As(rowset);
    for (;;) {
        KVBDynamicAccessor columns;
        EXPECT_EQ(columns.BindColumns(result.Get()), S_OK);
        if (columns.MoveFirst(rowset.Get()) != S_OK)
            break;
        std::vector<std::optional<std::string>> row;
        for (std::size_t i = 0; i < columns.Count(); ++i) {
            const KVBBoundPart& part = columns.Part(i);
            if (columns.Status(part) == DBSTATUS_S_ISNULL)
                row.emplace_back();
            else if (part.type == DBTYPE_STR)
                row.emplace_back(columns.At<char>(part.value));
            else if (part.type == DBTYPE_IUNKNOWN)
                row.emplace_back(KVBReadWholeStream(*columns.At<ISequentialStream*>(part.value)));
            else
                row.emplace_back("(type " + std::to_string(part.type) + ")");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

inline void Exec(const std::string& connection, const std::string& sql) {
    Query(connection, sql);
}

class DatabaseFixture : public OutputFixture {
protected:
    DatabaseFixture() {
        message = Create<IKVBMessage>(CLSID_KVBMessage);
        session = Create<IKVBSession>(CLSID_KVBSession);
        message->put_Session(session.Get());
    }

    using Variables = std::vector<std::pair<std::string, IDispatch*>>;

    // GenerateScript, the variables bound as the rule script binds them, the message, Execute.
    static LONG RunComponent(IKVBProcessor* component, const Variables& variables,
                             IKVBMessage* with = nullptr) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(component, ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            EXPECT_EQ(component->AddVariable(Text(name).Get(), variable, &kept), S_OK);
        }
        if (with)
            component->put_Message(with);
        LONG result = -1;
        EXPECT_EQ(component->Execute(&result), S_OK);
        return result;
    }

    ComPtr<IKVBProcessor> NewDBWriter(const std::string& connection, const std::string& sql,
                                      const std::string& sqlVariables, LONG flags = 0) {
        ComPtr<IKVBProcessor> writer = Create<IKVBProcessor>(CLSID_KVBDBWriter);
        ComPtr<IKVBComponent> descriptor = DescriptorOf(writer.Get());
        descriptor->put_ScriptName(Text("DatabaseAccess1").Get());
        descriptor->put_String(Text(connection).Get());
        descriptor->put_Flags(flags);
        PutCustom(descriptor.Get(), "SQLString", sql);
        PutCustom(descriptor.Get(), "SQLVariables", sqlVariables);
        return writer;
    }

    // role, column, variable entry per field.
    struct Field {
        std::string column, role, variable;
    };
    ComPtr<IKVBProcessor> NewDatabaseUpdate(const std::string& connection, const std::string& table,
                                            LONG action, const std::vector<Field>& fields) {
        ComPtr<IKVBProcessor> update = Create<IKVBProcessor>(CLSID_KVBDatabaseUpdate);
        ComPtr<IKVBComponent> descriptor = DescriptorOf(update.Get());
        descriptor->put_ScriptName(Text("SimpleDBAccess1").Get());
        descriptor->put_String(Text(connection).Get());
        descriptor->put_Flags(action);
        PutCustom(descriptor.Get(), "TableName", table);
        std::string columns, roles, specs;
        for (const Field& field : fields) {
            columns += field.column + "\r\n";
            roles += field.role + "\r\n";
            specs += field.variable + "\r\n";
        }
        PutCustom(descriptor.Get(), "TableFields", columns);
        PutCustom(descriptor.Get(), "TableKeys", roles);
        PutCustom(descriptor.Get(), "TableVariable", specs);
        return update;
    }

    ComPtr<IKVBIterator> NewIterator(const std::string& connectionString, const std::string& sql,
                                     const std::string& sqlVariables, const std::string& number = "") {
        ComPtr<IKVBIterator> iterator = Create<IKVBIterator>(CLSID_KVBDatabaseIterator);
        ComPtr<IKVBComponent> descriptor = DescriptorOf(iterator.Get());
        descriptor->put_ScriptName(Text("DatabaseIterator1").Get());
        descriptor->put_String(Text(connectionString).Get());
        iterator->put_Number(Text(number).Get());
        PutCustom(descriptor.Get(), "SQLString", sql);
        PutCustom(descriptor.Get(), "SQLVariables", sqlVariables);
        return iterator;
    }

    // GenerateScript, then the variables handed over as the engine hands them.
    static void Prepare(IKVBIterator* iterator, const Variables& variables) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(iterator, ui), S_OK);
        ASSERT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            EXPECT_EQ(iterator->AddVariable(Text(name).Get(), variable, &kept), S_OK);
            EXPECT_EQ(kept, 1);
        }
    }

    // The loop as the iterator's fragment runs it: Start2, then Next after every pass while the first
    // variable holds a value; every pass as the values of watched, joined by "|".
    static std::vector<std::string> Passes(IKVBIterator* iterator, IDispatch* first, IDispatch* number,
                                           const std::vector<IDispatch*>& watched) {
        std::vector<std::string> passes;
        LONG result = -1;
        EXPECT_EQ(iterator->Start2(nullptr, first, number, &result), S_OK);
        while (ValueOf(first) != "(empty)") {
            EXPECT_EQ(result, 1);
            std::string pass;
            for (IDispatch* variable : watched)
                pass += (pass.empty() ? "" : "|") + ValueOf(variable);
            passes.push_back(pass);
            EXPECT_EQ(iterator->Next(&result), S_OK);
        }
        EXPECT_EQ(result, 0);
        return passes;
    }

    template <class Kind> static void EnableCache(Kind* component, LONG enable, LONG inSession) {
        ComPtr<IKVBComponent> descriptor = DescriptorOf(component);
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant on(enable), session(inSession);
        put_CustomProperty(properties.Get(), "CacheEnable", on.Get());
        put_CustomProperty(properties.Get(), "CacheSession", session.Get());
    }

    static ComPtr<IUnknown> CacheEntry(IUnknown* owner, const std::string& key) {
        ComPtr<IKVBCacheSupport> cache;
        QueryInterfaceTo(owner, cache);
        ComPtr<IUnknown> entry;
        cache->GetItemReference(Text(key).Get(), entry.ReleaseAndGetAddressOf());
        return entry;
    }

    ScopedClass dbWriterClass = ScopedClass::Of<CKVBDBWriter>(CLSID_KVBDBWriter);
    ScopedClass iteratorClass = ScopedClass::Of<CKVBDatabaseIterator>(CLSID_KVBDatabaseIterator);
    ScopedClass databaseUpdateClass = ScopedClass::Of<CKVBDatabaseUpdate>(CLSID_KVBDatabaseUpdate);
    ScopedClass cacheClass = ScopedClass::Of<CKVBCacheSupport>(CLSID_KVBCacheSupport);
    ScopedClass messageClass = ScopedClass::Of<CKVBMessage>(CLSID_KVBMessage);
    ScopedClass sessionClass = ScopedClass::Of<CKVBSession>(CLSID_KVBSession);
    ComPtr<IKVBMessage> message;
    ComPtr<IKVBSession> session;
};

// One value through Simple Database Access into a column of a type and back through Database Access.
struct ValueCase {
    std::string type;
    std::string value;
    std::string readBack; // as the column reads back cast to text; NULL reads back as ""
    bool storedNull = false;
};

inline std::vector<ValueCase> ValueCases() {
    return {
        {"TEXT", "O'Brien said \"hi\"; --", "O'Brien said \"hi\"; --"},
        {"TEXT", "Zoë, Ørsted, 日本語, ✓", "Zoë, Ørsted, 日本語, ✓"},
        {"INTEGER", "-42", "-42"},
        {"DOUBLE PRECISION", "2.5", "2.5"},
        {"DATE", "2024-02-29", "2024-02-29"},
        {"TEXT", "", "", true},
        {"TEXT", std::string(200000, 'L') + "end", std::string(200000, 'L') + "end"},
    };
}

class ValueCaseRunner : public DatabaseFixture {
protected:
    // Empty and unfilled values into a NOT NULL column (the empty text) and a nullable one (NULL): the
    // row is stored.
    void CheckEmptyValuesKeepTheRow(const std::string& connection, const std::string& keyType) {
        Exec(connection, "DROP TABLE IF EXISTS strict_notes");
        Exec(connection, "CREATE TABLE strict_notes(id " + keyType + ", Note TEXT NOT NULL, extra TEXT)");
        for (bool filled : {true, false}) {
            ComPtr<IDispatchEx> note = filled ? Variable(TextValue("")) : Variable(),
                                extra = filled ? Variable(TextValue("")) : Variable(), id = Variable();
            ComPtr<IKVBProcessor> insert = NewDatabaseUpdate(
                connection, "strict_notes", 1,
                {{"id", "Autokey", "Id"}, {"Note", "Update", "Note"}, {"extra", "Update", "Extra"}});
            EXPECT_EQ(
                RunComponent(insert.Get(), {{"Note", note.Get()}, {"Extra", extra.Get()}, {"Id", id.Get()}}),
                1)
                << filled;
        }
        EXPECT_EQ(Query(connection, "SELECT note, extra FROM strict_notes ORDER BY id"),
                  (TableRows{{"", std::nullopt}, {"", std::nullopt}}));
    }

    // Insert or Update without a field to update the found row by, or without one to find it: each run
    // fails before any statement, its line saying what is missing, and the table stays empty (before, the
    // first ran a key select of no column and inserted every time). A table of both keys works.
    void CheckInsertOrUpdateNeedsItsFields(const std::string& connection) {
        struct Case {
            const char* what;
            std::vector<Field> fields;
            const char* logged; // null: the run succeeds
        };
        const Case cases[] = {
            {"only Search fields",
             {{"sender", "Search", "Sender"}, {"note", "Update", "Note"}},
             "Insert or Update needs a Key or Autokey field to update the row it finds"},
            {"Search and other fields, no key",
             {{"sender", "Search", "Sender"}, {"id", "Unused", ""}, {"note", "Result", "Note"}},
             "Insert or Update needs a Key or Autokey field to update the row it finds"},
            {"Key and Update fields, no Search field",
             {{"id", "Key", "Id"}, {"note", "Update", "Note"}},
             "Insert or Update needs a Search field to find the row"},
            {"a key and a Search field",
             {{"id", "Autokey", "Id"}, {"sender", "Search", "Sender"}, {"note", "Update", "Note"}},
             nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Exec(connection, "DROP TABLE IF EXISTS upserts");
            Exec(connection, "CREATE TABLE upserts(id INTEGER, sender TEXT, note TEXT)");
            if (!c.logged)
                Exec(connection, "INSERT INTO upserts VALUES(7, 'ann@example.org', 'old')");
            logger->entries.clear();
            ComPtr<IDispatchEx> sender = Variable(TextValue("ann@example.org")),
                                note = Variable(TextValue("new")), id = Variable(TextValue("7"));
            for (int run = 0; run < 2; ++run) {
                ComPtr<IKVBProcessor> upsert = NewDatabaseUpdate(connection, "upserts", 4, c.fields);
                EXPECT_EQ(RunComponent(upsert.Get(),
                                       {{"Sender", sender.Get()}, {"Note", note.Get()}, {"Id", id.Get()}}),
                          c.logged ? 0 : 1);
            }
            const std::vector<std::string> errors = LoggedErrors();
            if (!c.logged) {
                EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
                EXPECT_EQ(Query(connection, "SELECT CAST(id AS TEXT), sender, note FROM upserts"),
                          (TableRows{{"7", "ann@example.org", "new"}}));
                continue;
            }
            EXPECT_EQ(Query(connection, "SELECT sender FROM upserts"), TableRows{});
            ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
            for (const std::string& error : errors) {
                EXPECT_EQ(error.rfind("Simple Database Access: ", 0), 0u) << error;
                EXPECT_NE(error.find(c.logged), std::string::npos) << error;
            }
        }
    }

    // keyType: the declaration of an automatic integer key.
    void CheckValueCases(const std::string& connection, const std::string& keyType) {
        const std::vector<ValueCase> cases = ValueCases();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const ValueCase& c = cases[i];
            const std::string table = "value_case_" + std::to_string(i);
            Exec(connection, "DROP TABLE IF EXISTS " + table);
            Exec(connection, "CREATE TABLE " + table + "(id " + keyType + ", v " + c.type + ")");
            ComPtr<IDispatchEx> value = Variable(TextValue(c.value)), id = Variable(TextValue("")),
                                out = Variable(TextValue("unset"));
            ComPtr<IKVBProcessor> insert =
                NewDatabaseUpdate(connection, table, 1, {{"id", "Autokey", "Id"}, {"v", "Update", "Value"}});
            EXPECT_EQ(RunComponent(insert.Get(), {{"Value", value.Get()}, {"Id", id.Get()}}), 1) << c.type;
            EXPECT_EQ(ValueOf(id.Get()), "1") << c.type;
            ComPtr<IKVBProcessor> select = NewDBWriter(
                connection, "SELECT CAST(v AS TEXT) AS v FROM " + table + " WHERE id = <%Id%>", "Out=v");
            EXPECT_EQ(RunComponent(select.Get(), {{"Id", id.Get()}, {"Out", out.Get()}}), 1) << c.type;
            EXPECT_EQ(ValueOf(out.Get()), c.readBack) << c.type;
            const TableRows stored = Query(connection, "SELECT v FROM " + table);
            ASSERT_EQ(stored.size(), 1u) << c.type;
            EXPECT_EQ(!stored[0][0].has_value(), c.storedNull) << c.type;
        }
    }
};

// Runs that fail on a connection the session's cache shares with the runs after them: none of the later
// runs works inside a transaction the failed run left open. Each case has its own session, released with its
// components before the table is read: a transaction still open then ends with its connection, and only
// the rows committed outside it are there.
class FailedRunRunner : public DatabaseFixture {
protected:
    struct SharedSession {
        ComPtr<IKVBMessage> NewMessage() const {
            ComPtr<IKVBMessage> message = Create<IKVBMessage>(CLSID_KVBMessage);
            message->put_Session(session.Get());
            return message;
        }
        ComPtr<IKVBSession> session = Create<IKVBSession>(CLSID_KVBSession);
    };

    ComPtr<IKVBProcessor> CachedWriter(const std::string& connection, const std::string& sql,
                                       const std::string& lines = "", LONG flags = 0) {
        ComPtr<IKVBProcessor> writer = NewDBWriter(connection, sql, lines, flags);
        EnableCache(writer.Get(), 1, 1);
        return writer;
    }

    // The case of a statement failing between BEGIN and COMMIT, run for messages s1, s2 and s3 of one
    // session: "Two" on s1 only or on each, "After" on each. Every row of "After" stays, and the
    // failure names its statement.
    void CheckAFailedStatementLeavesNoTransactionOpen(const std::string& connection) {
        for (const bool twoOnEach : {false, true}) {
            const std::string table = twoOnEach ? "failed_each" : "failed_once";
            Exec(connection, "DROP TABLE IF EXISTS " + table);
            Exec(connection, "CREATE TABLE " + table + "(v TEXT)");
            logger->entries.clear();
            {
                SharedSession shared;
                ComPtr<IKVBProcessor> two =
                    CachedWriter(connection, "BEGIN; INSERT INTO " + table +
                                                 "(v) VALUES('<%Subject%>');\r\n  INSERT INTO nosuch(v)  "
                                                 "VALUES('<%Subject%>'); COMMIT");
                ComPtr<IKVBProcessor> after =
                    CachedWriter(connection, "INSERT INTO " + table + "(v) VALUES('after-<%Subject%>')");
                for (const char* name : {"s1", "s2", "s3"}) {
                    const ComPtr<IKVBMessage> message = shared.NewMessage();
                    ComPtr<IDispatchEx> subject = Variable(TextValue(name));
                    if (twoOnEach || name == std::string("s1")) {
                        EXPECT_EQ(RunComponent(two.Get(), {{"Subject", subject.Get()}}, message.Get()), 0);
                    }
                    EXPECT_EQ(RunComponent(after.Get(), {{"Subject", subject.Get()}}, message.Get()), 1)
                        << name;
                }
            }
            EXPECT_EQ(Query(connection, "SELECT v FROM " + table + " ORDER BY v"),
                      (TableRows{{"after-s1"}, {"after-s2"}, {"after-s3"}}))
                << table;
            const std::vector<std::string> errors = LoggedErrors();
            ASSERT_EQ(errors.size(), twoOnEach ? 3u : 1u) << table;
            // The failed run began the transaction it rolls back: there is none of an earlier run to tell.
            for (const std::string& error : errors) {
                EXPECT_NE(error.find("\nFailed statement: 3 of 4, INSERT INTO nosuch(v) VALUES(?)\n"),
                          std::string::npos)
                    << error;
                EXPECT_EQ(error.find("rolled back"), std::string::npos) << error;
            }
        }
    }

    // A transaction an earlier run began and left open on purpose ends with the next run that fails on
    // its connection, whichever component that is: what was done inside it is undone, and the row of the
    // run after the failure is committed on its own.
    void CheckAFailedRunOfEachComponentRollsBack(const std::string& connection) {
        struct Failing {
            const char* component;
            std::function<LONG(FailedRunRunner&, const std::string&, IKVBMessage*)> run;
            const char* logged; // in the failure's log line
        };
        const Failing failing[] = {
            {"Database Access, statement",
             [](FailedRunRunner& self, const std::string& c, IKVBMessage* m) {
                 ComPtr<IKVBProcessor> writer = self.CachedWriter(c, "SELECT nosuch FROM nosuch");
                 return RunComponent(writer.Get(), {}, m);
             },
             "nosuch"},
            {"Database Access, a value refused between statements",
             [](FailedRunRunner& self, const std::string& c, IKVBMessage* m) {
                 ComPtr<IKVBProcessor> writer =
                     self.CachedWriter(c, "SELECT 1; SELECT ?", "N=p1", kKVBDBWriterDynamicBinding);
                 ComPtr<IDispatchEx> n = Variable(vlm::Variant(LONG{4}));
                 return RunComponent(writer.Get(), {{"N", n.Get()}}, m);
             },
             "the variable N holds no text\nFailed statement: 2 of 2, SELECT ?\n"},
            {"Simple Database Access",
             [](FailedRunRunner& self, const std::string& c, IKVBMessage* m) {
                 ComPtr<IKVBProcessor> update =
                     self.NewDatabaseUpdate(c, "nosuch", 1, {{"v", "Update", "V"}});
                 EnableCache(update.Get(), 1, 1);
                 ComPtr<IDispatchEx> v = Variable(TextValue("x"));
                 return RunComponent(update.Get(), {{"V", v.Get()}}, m);
             },
             "nosuch"},
            {"Database Iterator",
             [](FailedRunRunner& self, const std::string& c, IKVBMessage* m) {
                 ComPtr<IKVBIterator> iterator = self.NewIterator(c, "SELECT v FROM nosuch", "V");
                 EnableCache(iterator.Get(), 1, 1);
                 ComPtr<IDispatchEx> v = Variable();
                 Prepare(iterator.Get(), {{"V", v.Get()}});
                 iterator->put_Message(m);
                 LONG result = -1;
                 EXPECT_EQ(iterator->Start2(nullptr, v.Get(), nullptr, &result), S_OK);
                 return result;
             },
             "nosuch"},
        };
        for (std::size_t i = 0; i < std::size(failing); ++i) {
            const std::string table = "begun_" + std::to_string(i);
            Exec(connection, "DROP TABLE IF EXISTS " + table);
            Exec(connection, "CREATE TABLE " + table + "(v TEXT)");
            {
                SharedSession shared;
                const ComPtr<IKVBMessage> message = shared.NewMessage();
                ComPtr<IKVBProcessor> begin =
                    CachedWriter(connection, "BEGIN; INSERT INTO " + table + "(v) VALUES('begun')");
                ComPtr<IKVBProcessor> after =
                    CachedWriter(connection, "INSERT INTO " + table + "(v) VALUES('after')");
                EXPECT_EQ(RunComponent(begin.Get(), {}, message.Get()), 1) << failing[i].component;
                EXPECT_EQ(failing[i].run(*this, connection, message.Get()), 0) << failing[i].component;
                EXPECT_EQ(RunComponent(after.Get(), {}, message.Get()), 1) << failing[i].component;
            }
            EXPECT_EQ(Query(connection, "SELECT v FROM " + table), (TableRows{{"after"}}))
                << failing[i].component;
            const std::vector<std::string> errors = LoggedErrors();
            ASSERT_FALSE(errors.empty()) << failing[i].component;
            EXPECT_NE(errors.back().find(failing[i].logged), std::string::npos) << errors.back();
            EXPECT_NE(errors.back().find("\nTransaction: the open transaction was rolled back;"),
                      std::string::npos)
                << errors.back();
        }
    }
};

// Placeholders in statement shapes that once let a value out of its place, each run with hostile
// values and with the one that names a row; the canary table and the rows changed are the oracle.
class StatementShapeRunner : public DatabaseFixture {
protected:
    struct Shape {
        std::string sql;
        bool bare; // the placeholder stands outside a literal: only a number is taken
    };

    static std::vector<Shape> Shapes() {
        return {
            {"-- mark the customer's order as seen\nUPDATE orders SET seen = seen + 1 WHERE number = <%X%>",
             true},
            {"/* the customer's order */ UPDATE orders SET seen = seen + 1 WHERE number = <%X%>", true},
            {"UPDATE orders SET seen = seen + 1 WHERE number = <%X%> -- the customer's", true},
            {"UPDATE orders SET seen = seen + 1 WHERE note = '<%X%>'", false},
            {"UPDATE orders SET seen = seen + 1 WHERE note = E'<%X%>'", false},
            {"UPDATE orders SET seen = seen + 1 WHERE note = $$<%X%>$$", false},
            {"/* it's */ UPDATE orders SET seen = seen + 1 WHERE note = '<%X%>' -- it's", false},
            // A comment ended by a bare CR, and two statements: each runs.
            {"-- mark the customer's order as seen\rUPDATE orders SET seen = seen + 1 WHERE number = <%X%>",
             true},
            {"UPDATE orders SET seen = seen + 1 WHERE note = '<%X%>'; UPDATE orders SET seen = seen * 1",
             false},
        };
    }

    static std::vector<std::string> Payloads() {
        return {"0; DROP TABLE canary",
                "1 OR 1=1",
                "number",
                "\\'); DROP TABLE canary; --",
                "x'; DROP TABLE canary; --",
                "x' OR 'a'='a",
                "$$; DROP TABLE canary; --",
                "2\nDROP TABLE canary",
                "*/ DROP TABLE canary; /*"};
    }

    // Runs every shape with every payload on a fresh table of three orders; only the value that
    // names order 2 ("2", or its note "b") changes a row, and the canary stays.
    void CheckStatementShapes(const std::string& connection) {
        for (const Shape& shape : Shapes()) {
            std::vector<std::string> payloads = Payloads();
            payloads.push_back(shape.bare ? "2" : "b");
            for (const std::string& payload : payloads) {
                const bool names = payload == payloads.back();
                Exec(connection, "DROP TABLE IF EXISTS canary");
                Exec(connection, "DROP TABLE IF EXISTS orders");
                Exec(connection, "CREATE TABLE canary(x INTEGER)");
                Exec(connection, "INSERT INTO canary VALUES(1)");
                Exec(connection, "CREATE TABLE orders(number INTEGER, note TEXT, seen INTEGER)");
                Exec(connection, "INSERT INTO orders VALUES(1, 'a', 0), (2, 'b', 0), (3, 'c', 0)");
                logger->entries.clear();
                ComPtr<IDispatchEx> x = Variable(TextValue(payload));
                ComPtr<IKVBProcessor> writer = NewDBWriter(connection, shape.sql, "");
                const LONG result = RunComponent(writer.Get(), {{"X", x.Get()}});
                const std::string where = shape.sql + " with " + payload;
                EXPECT_EQ(result, shape.bare && !names ? 0 : 1) << where;
                EXPECT_EQ(LoggedErrors().size(), result ? 0u : 1u) << where;
                EXPECT_EQ(Query(connection, "SELECT CAST(count(*) AS TEXT) FROM canary"), (TableRows{{"1"}}))
                    << where;
                EXPECT_EQ(Query(connection, "SELECT CAST(seen AS TEXT) FROM orders ORDER BY number"),
                          (TableRows{{"0"}, {names ? "1" : "0"}, {"0"}}))
                    << where;
            }
        }
    }
};
