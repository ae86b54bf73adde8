// The texts around a connection: passwords masked and sealed, the installation path, refused
// placeholder values, and the error text of a failure without records.
#include "database/ConnectionPassword.h"
#include "database/EffectiveConnection.h"
#include "database/OLEDBErrorText.h"
#include "database/tests/DatabaseTestSupport.h"
#include "framework/registration/RegistryAccess.h"
#include "framework/tests/RegistryValues.h"

namespace connection_text_test {

TEST(ConnectionPassword, EveryPasswordValueIsMasked) {
    // The cases fix where a value ends: without quotes at the first ";", so ";cret" is no longer
    // part of it; in quotes at the closing quote, a doubled quote being content; in braces at a
    // single "}", with "}}" being content. Passwords inside Extended Properties count too, but
    // only under the whole key name, so Passwords and XPWD are kept.
    const std::pair<std::string, std::string> cases[] = {
        {"Provider=MSDASQL;Data Source=x;User ID=ann;Password=Se;cret",
         "Provider=MSDASQL;Data Source=x;User ID=ann;Password=*****;cret"},
        {"Extended Properties=\"DRIVER=d;UID=a;PWD=p1\";Password='it''s'",
         "Extended Properties=\"DRIVER=d;UID=a;PWD=*****\";Password='*****'"},
        {"Extended Properties='PWD={a;b}};c}'", "Extended Properties='PWD={*****}'"},
        {"Data Source=x;Passwords=kept;XPWD=kept", "Data Source=x;Passwords=kept;XPWD=kept"},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(KVBMaskConnectionPasswords(text), masked) << text;
}

TEST(ConnectionPassword, SealedPasswordsOpenToThePlainOnes) {
    vlm::testing::TempHome home;
    // Inside braces ";" does not separate and "}}" stands for one "}", so the driver's password is
    // "p;w}d". Sealing has to take it whole for the round trip to give back the same text.
    const std::string plain = "Extended Properties=\"DRIVER=d;PWD={p;w}}d}\";Password=Top'Secret";
    std::string sealed = plain;
    ASSERT_EQ(KVBSealConnectionPasswords(sealed), "");
    EXPECT_EQ(sealed.find("p;w"), std::string::npos);
    EXPECT_EQ(sealed.find("Top'Secret"), std::string::npos);
    // The braces stay outside the sealed value, so the string keeps its structure.
    EXPECT_NE(sealed.find(std::string("PWD={") + kKVBSealedPasswordPrefix), std::string::npos) << sealed;
    std::string again = sealed;
    ASSERT_EQ(KVBSealConnectionPasswords(again), "");
    EXPECT_EQ(again, sealed); // sealed values stay as they are
    ASSERT_EQ(KVBOpenConnectionPasswords(sealed), "");
    EXPECT_EQ(sealed, plain);
    std::string unsealed = plain; // plain text is taken as it is
    ASSERT_EQ(KVBOpenConnectionPasswords(unsealed), "");
    EXPECT_EQ(unsealed, plain);
    // The prefix marks a value as sealed, so one that does not open must be answered with an error
    // text and not be taken as a plain password.
    std::string broken = std::string("Password=") + kKVBSealedPasswordPrefix + "00ff";
    EXPECT_NE(KVBOpenConnectionPasswords(broken), "");
}

TEST(EffectiveConnection, RootPathPlaceholdersAndRefusedValues) {
    vlm::testing::TempHome home;
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "Path", "/opt/velmora");
    // "Bad" would bring a key of its own into the connection string through its semicolon, and
    // "Quote" could end a quoted value early; both must be refused.
    const std::map<std::string, std::string> values = {
        {"Name", "orders"}, {"Bad", "x;Password=y"}, {"Quote", "a\"b"}};
    auto valueOf = [&](const std::string& name) {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
    std::string effective;
    // An unknown name is not an error: valueOf answers the empty text for it, so only the
    // semicolon before it remains.
    EXPECT_EQ(
        KVBEffectiveConnectionString("Database=<%vlmroot%>/<%Name%>.db;<%Unknown%>", valueOf, effective), "");
    EXPECT_EQ(effective, "Database=/opt/velmora/orders.db;");
    // The error text must name the placeholder, so that the user can tell which value was refused.
    EXPECT_NE(KVBEffectiveConnectionString("Database=<%Bad%>", valueOf, effective).find("<%Bad%>"),
              std::string::npos);
    EXPECT_NE(KVBEffectiveConnectionString("Database=<%Quote%>", valueOf, effective), "");
}

TEST(EffectiveConnection, EveryRootPathPlaceholderInAnyLetterCaseIsReplaced) {
    vlm::testing::TempHome home;
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, KVB_PRODUCT_KEY, "Path", "/r");
    // Beside letter case, the cases cover what must stay untouched: a lone "<", a placeholder that
    // is never closed and a longer name that merely begins like the known one.
    const std::pair<std::string, std::string> cases[] = {
        {"Database=<%VLMROOT%>/a.db", "Database=/r/a.db"},
        {"<%VlmRoot%>;<%vlmroot%>", "/r;/r"},
        {"a<b<<%VLMROOT%>", "a<b</r"},
        {"<%VLMROOT%", "<%VLMROOT%"},
        {"<%VLMROOTS%><%VLMROOT%>", "<%VLMROOTS%>/r"},
        {"no placeholder", "no placeholder"},
    };
    for (const auto& [text, expanded] : cases)
        EXPECT_EQ(KVBExpandRootPath(text), expanded) << text;
}

TEST(OLEDBErrorText, AFailureWithoutRecordsIsUnknown) {
    // Clears the thread's error object, so that one left by an earlier call can't supply the text.
    SetErrorInfo(0, nullptr);
    std::string text;
    KVBOLEDBErrorText(text);
    EXPECT_EQ(text, "Unknown OLEDB error\n");
}

class SealedConnection : public DatabaseFixture {};

// Follows the password through a whole component: set as plain text, found sealed in the
// descriptor, then opened again when the component runs its query.
TEST_F(SealedConnection, TheDataSourceStringIsStoredSealedAndStillOpens) {
    const std::string connection = SqliteConnection(home.Path() + "/sealed.db") + ";Password=Secret9";
    ComPtr<IKVBProcessor> writer = NewDBWriter("", "SELECT 'ok' AS answer", "Answer=answer");
    ComPtr<IKVBDatasourceSupport> source;
    ASSERT_EQ(QueryInterfaceTo(writer.Get(), source), S_OK);
    ASSERT_EQ(source->put_DataSourceString(Text(connection).Get()), S_OK);
    const std::string stored =
        KVBDescriptorText(DescriptorOf(writer.Get()).Get(), &IKVBComponent::get_String);
    EXPECT_EQ(stored.find("Secret9"), std::string::npos);
    EXPECT_NE(stored.find(kKVBSealedPasswordPrefix), std::string::npos);
    ComPtr<IDispatchEx> answer = Variable();
    EXPECT_EQ(RunComponent(writer.Get(), {{"Answer", answer.Get()}}), 1);
    // The query's result in the variable shows that the connection really opened from the sealed
    // string.
    EXPECT_EQ(ValueOf(answer.Get()), "ok");
}

} // namespace connection_text_test
