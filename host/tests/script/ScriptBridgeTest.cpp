/*
 * Runs short scripts in the fixture's engine and checks what crosses between script values and
 * COM: conversions both ways, object identity, member lookup, errors and lifetimes. The scripts
 * reach a probe object under the name "message"; what they pass to its Keep shows up in
 * message->kept, and a VARIANT planted there by a test is read back by the script as message.Kept.
 * Engine and probe last for a whole test, so later runs see what earlier ones left, and several
 * tests rely on that to show that the engine still works after a failure or that a held object
 * survives. Closing the engine comes last in the test that does it, because calls on its script
 * objects fail from then on.
 */
#include "host/tests/script/ScriptTestProbe.h"

#include "platform/com/OleDate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

using ScriptBridgeTest = ScriptEngineFixture;

// Returns a value, so it can use EXPECT but not ASSERT.
DATE Day(int year, int month, int day, int hour, int minute, int second) {
    DATE date = 0;
    EXPECT_TRUE(vlm::OleDateFromParts(year, month, day, hour, minute, second, date));
    return date;
}

// Takes the length from the BSTR and not from a terminator, so text with a zero character inside
// stays whole. A null BSTR, which COM treats as empty text, becomes an empty string.
std::u16string Text(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

// Reads the array's memory directly, with no bounds check. It fits a one-dimensional array of
// VARIANTs, and the index counts from zero whatever the lower bound is.
const VARIANT& Element(const VARIANT& array, LONG index) {
    return static_cast<const VARIANT*>(array.parray->pvData)[index];
}

// The expression is pasted between the parentheses of message.Keep(). A null check means that the
// type is all there is to compare.
struct ToComCase {
    const char16_t* expression;
    VARTYPE type;
    std::function<void(const VARIANT&)> check;
};

TEST_F(ScriptBridgeTest, ScriptValuesBecomeVariants) {
    // Compared below as a raw pointer: a host object that passes through the script must come back
    // as itself, not inside a wrapper.
    IDispatch* self = static_cast<ITestProbe*>(message.Get());
    // Whole numbers in the 32-bit range become VT_I4: 2147483648 is one past the maximum and turns
    // into a double, and so does -0, whose sign an integer would lose. Script months count from 0,
    // so month 11 is December. A DATE counts days from 30 December 1899 and its fraction is the
    // time of day even when negative, so 6:00 on the 29th is -1 with 0.25 added to the magnitude,
    // -1.25.
    const ToComCase cases[] = {
        {u"1", VT_I4, [](const VARIANT& v) { EXPECT_EQ(v.lVal, 1); }},
        {u"-2147483648", VT_I4, [](const VARIANT& v) { EXPECT_EQ(v.lVal, INT_MIN); }},
        {u"2147483648", VT_R8, [](const VARIANT& v) { EXPECT_EQ(v.dblVal, 2147483648.0); }},
        {u"1.5", VT_R8, [](const VARIANT& v) { EXPECT_EQ(v.dblVal, 1.5); }},
        {u"-0", VT_R8, [](const VARIANT& v) { EXPECT_TRUE(std::signbit(v.dblVal)); }},
        {u"0 / 0", VT_R8, [](const VARIANT& v) { EXPECT_TRUE(std::isnan(v.dblVal)); }},
        {u"true", VT_BOOL, [](const VARIANT& v) { EXPECT_EQ(v.boolVal, VARIANT_TRUE); }},
        {u"false", VT_BOOL, [](const VARIANT& v) { EXPECT_EQ(v.boolVal, VARIANT_FALSE); }},
        {u"'text'", VT_BSTR, [](const VARIANT& v) { EXPECT_EQ(Text(v.bstrVal), u"text"); }},
        {u"''", VT_BSTR, [](const VARIANT& v) { EXPECT_EQ(SysStringLen(v.bstrVal), 0u); }},
        {u"'\\u00e9\\u20ac\\ud83d\\ude00\\udc80'", VT_BSTR,
         [](const VARIANT& v) { EXPECT_EQ(Text(v.bstrVal), u"\u00e9\u20ac\U0001F600\xDC80"); }},
        {u"null", VT_NULL, nullptr},
        {u"undefined", VT_EMPTY, nullptr},
        {u"Symbol('s')", VT_EMPTY, nullptr},
        {u"new Date(2024, 0, 15, 13, 45, 30, 500)", VT_DATE,
         [](const VARIANT& v) { EXPECT_NEAR(v.date, Day(2024, 1, 15, 13, 45, 30) + 0.5 / 86400, 1e-9); }},
        {u"new Date(1899, 11, 29, 6, 0, 0)", VT_DATE,
         [](const VARIANT& v) { EXPECT_NEAR(v.date, -1.25, 1e-9); }},
        {u"[1, 'a', [true]]", VT_ARRAY | VT_VARIANT,
         [](const VARIANT& v) {
             // Guards the element reads that follow. An ASSERT inside a lambda leaves the lambda,
             // not the test, so the remaining cases still run.
             ASSERT_EQ(v.parray->rgsabound[0].cElements, 3u);
             EXPECT_EQ(v.parray->rgsabound[0].lLbound, 0);
             EXPECT_EQ(Element(v, 0).vt, VT_I4);
             EXPECT_EQ(Text(Element(v, 1).bstrVal), u"a");
             // An inner array is converted in its turn and sits as an array VARIANT in its
             // element.
             ASSERT_EQ(Element(v, 2).vt, VT_ARRAY | VT_VARIANT);
             EXPECT_EQ(Element(Element(v, 2), 0).vt, VT_BOOL);
         }},
        {u"[]", VT_ARRAY | VT_VARIANT,
         [](const VARIANT& v) { EXPECT_EQ(v.parray->rgsabound[0].cElements, 0u); }},
        // An array seen through a proxy is one; objects that only look like one are not.
        {u"new Proxy([4, 5], {})", VT_ARRAY | VT_VARIANT,
         [](const VARIANT& v) { EXPECT_EQ(v.parray->rgsabound[0].cElements, 2u); }},
        {u"Object.create(Array.prototype)", VT_DISPATCH, nullptr},
        {u"(function () { return arguments; })(1, 2)", VT_DISPATCH, nullptr},
        {u"({length: 1, 0: 'a'})", VT_DISPATCH, nullptr},
        {u"Duktape.dec('hex', '01ff')", VT_ARRAY | VT_UI1,
         [](const VARIANT& v) {
             ASSERT_EQ(v.parray->rgsabound[0].cElements, 2u);
             EXPECT_EQ(static_cast<BYTE*>(v.parray->pvData)[1], 0xFF);
         }},
        {u"message", VT_DISPATCH, [self](const VARIANT& v) { EXPECT_EQ(v.pdispVal, self); }},
        {u"({a: 1})", VT_DISPATCH,
         [](const VARIANT& v) {
             // A script object leaves as a wrapper that also answers as IDispatchEx, the interface
             // the later tests call it through.
             ComPtr<IDispatchEx> object;
             EXPECT_EQ(QueryInterfaceTo(v.pdispVal, object), S_OK);
         }},
        {u"function () {}", VT_DISPATCH, nullptr},
        // Objects that reach a Date's inner time value without being a Date.
        {u"Object.create(new Date(0))", VT_DISPATCH, nullptr},
        {u"new Proxy(new Date(0), {})", VT_DISPATCH, nullptr},
        {u"new Number(5)", VT_DISPATCH, nullptr},
    };
    for (const ToComCase& c : cases) {
        SCOPED_TRACE(vlm::WideToAnsi(c.expression));
        ASSERT_EQ(Run(u"message.Keep(" + std::u16string(c.expression) + u");"), S_OK) << LastError();
        // The type is settled first because the check reads one particular member of the VARIANT's
        // union.
        ASSERT_EQ(message->kept.Type(), c.type);
        if (c.check)
            c.check(*message->kept);
    }
}

// make fills a VARIANT that is already initialized as empty, and described is what the script's
// describe function returns for it: for plain values the typeof, a space and the value as text.
struct ToScriptCase {
    const char* name;
    std::function<void(VARIANT&)> make;
    const char16_t* described;
};

// Builds a zero-based vector of the given element type from longs and leaves ownership with the
// caller. For VT_BSTR the number 7 becomes the text "7".
SAFEARRAY* Vector(VARTYPE type, std::initializer_list<LONG> values) {
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(values.size()));
    LONG i = 0;
    for (LONG value : values) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        if (type == VT_VARIANT) {
            SafeArrayPutElement(array, &i, &v);
        } else {
            // Source and destination may be the same VARIANT, which is then converted in place.
            VariantChangeType(&v, &v, 0, type);
            // SafeArrayPutElement wants the BSTR itself for strings but a pointer to the value for
            // numbers. It stores a copy, so the local VARIANT is cleared afterwards.
            SafeArrayPutElement(array, &i, type == VT_BSTR ? static_cast<void*>(v.bstrVal) : &v.lVal);
            VariantClear(&v);
        }
        ++i;
    }
    return array;
}

TEST_F(ScriptBridgeTest, VariantsBecomeScriptValues) {
    // Static so that the by-reference cases still point at live values after make has returned,
    // and so that the lambdas can use them without a capture.
    static LONG byRefValue = 9;
    static VARIANT inner;
    // Some values need arithmetic: VT_CY is an integer scaled by 10000, so 12345 reads as 1.2345,
    // and the VT_I8 value is -(2^53 - 1), which a script number still holds exactly. VT_ERROR is
    // undefined for the code of an omitted argument and a plain number otherwise. A null BSTR is
    // an empty string, while a null object pointer is null.
    const ToScriptCase cases[] = {
        {"empty", [](VARIANT&) {}, u"undefined undefined"},
        {"null", [](VARIANT& v) { v.vt = VT_NULL; }, u"object null"},
        {"i1", [](VARIANT& v) { v.vt = VT_I1, v.cVal = -5; }, u"number -5"},
        {"ui1", [](VARIANT& v) { v.vt = VT_UI1, v.bVal = 200; }, u"number 200"},
        {"i2", [](VARIANT& v) { v.vt = VT_I2, v.iVal = -300; }, u"number -300"},
        {"ui2", [](VARIANT& v) { v.vt = VT_UI2, v.uiVal = 60000; }, u"number 60000"},
        {"ui4", [](VARIANT& v) { v.vt = VT_UI4, v.ulVal = 4000000000u; }, u"number 4000000000"},
        {"i8", [](VARIANT& v) { v.vt = VT_I8, v.llVal = -9007199254740991; }, u"number -9007199254740991"},
        {"r4", [](VARIANT& v) { v.vt = VT_R4, v.fltVal = 1.5f; }, u"number 1.5"},
        {"r8", [](VARIANT& v) { v.vt = VT_R8, v.dblVal = 0.1; }, u"number 0.1"},
        {"cy", [](VARIANT& v) { v.vt = VT_CY, v.cyVal.int64 = 12345; }, u"number 1.2345"},
        {"true", [](VARIANT& v) { v.vt = VT_BOOL, v.boolVal = VARIANT_TRUE; }, u"boolean true"},
        {"false", [](VARIANT& v) { v.vt = VT_BOOL, v.boolVal = VARIANT_FALSE; }, u"boolean false"},
        {"bstr", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = SysAllocString(u"h\u00e9llo \u20ac"); },
         u"string h\u00e9llo \u20ac"},
        {"null bstr", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = nullptr; }, u"string "},
        {"missing", [](VARIANT& v) { v.vt = VT_ERROR, v.scode = DISP_E_PARAMNOTFOUND; },
         u"undefined undefined"},
        {"error", [](VARIANT& v) { v.vt = VT_ERROR, v.scode = 5; }, u"number 5"},
        {"date", [](VARIANT& v) { v.vt = VT_DATE, v.date = Day(2024, 1, 15, 13, 45, 30); },
         u"Date 2024-1-15 13:45:30"},
        {"date before 1900", [](VARIANT& v) { v.vt = VT_DATE, v.date = -1.25; }, u"Date 1899-12-29 6:0:0"},
        {"null dispatch", [](VARIANT& v) { v.vt = VT_DISPATCH, v.pdispVal = nullptr; }, u"object null"},
        {"by reference", [](VARIANT& v) { v.vt = VT_BYREF | VT_I4, v.plVal = &byRefValue; }, u"number 9"},
        {"variant by reference",
         [](VARIANT& v) {
             VariantInit(&inner);
             inner.vt = VT_BOOL;
             inner.boolVal = VARIANT_TRUE;
             v.vt = VT_BYREF | VT_VARIANT, v.pvarVal = &inner;
         },
         u"boolean true"},
        {"variant array",
         [](VARIANT& v) {
             v.vt = VT_ARRAY | VT_VARIANT, v.parray = Vector(VT_VARIANT, {1, 2});
         },
         u"[number 1,number 2]"},
        {"long array",
         [](VARIANT& v) {
             v.vt = VT_ARRAY | VT_I4, v.parray = Vector(VT_I4, {3, -4});
         },
         u"[number 3,number -4]"},
        {"string array",
         [](VARIANT& v) {
             v.vt = VT_ARRAY | VT_BSTR, v.parray = Vector(VT_BSTR, {7, 8});
         },
         u"[string 7,string 8]"},
        {"byte array",
         [](VARIANT& v) {
             v.vt = VT_ARRAY | VT_UI1, v.parray = Vector(VT_UI1, {1, 2, 255});
         },
         u"bytes 1 2 255"},
        {"two dimensions",
         [](VARIANT& v) {
             // Each bound is a count and then a lower bound, so the second dimension starts at 1.
             // The script gets one flat array in memory order, 1 to 4, with neither the dimensions
             // nor the lower bounds kept.
             SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 1}};
             v.vt = VT_ARRAY | VT_I2;
             v.parray = SafeArrayCreate(VT_I2, 2, bounds);
             for (SHORT i = 0; i < 4; ++i)
                 static_cast<SHORT*>(v.parray->pvData)[i] = static_cast<SHORT>(i + 1);
         },
         u"[number 1,number 2,number 3,number 4]"},
    };
    // The code is put once and executed again for each case, reading message.Kept afresh. The
    // order of tests in describe matters: dates, arrays and byte arrays would otherwise fall
    // through to the typeof line and all read as "object".
    ASSERT_EQ(PutCode(engine.Get(), uR"(
function describe(v) {
    if (v instanceof Date)
        return 'Date ' + v.getFullYear() + '-' + (v.getMonth() + 1) + '-' + v.getDate() + ' ' +
               v.getHours() + ':' + v.getMinutes() + ':' + v.getSeconds();
    if (Array.isArray(v))
        return '[' + v.map(describe).join(',') + ']';
    if (v instanceof Uint8Array)
        return 'bytes ' + Array.prototype.join.call(v, ' ');
    return typeof v + ' ' + v;
}
message.Text = describe(message.Kept);
)"),
              S_OK);
    for (const ToScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT v;
        VariantInit(&v);
        c.make(v);
        // Lets go of the previous case's value before the new one is attached. The test does not
        // clear v itself afterwards.
        message->kept = vlm::Variant();
        message->kept.Attach(&v);
        ASSERT_EQ(engine->Execute(), S_OK) << LastError();
        EXPECT_EQ(message->text, c.described);
    }
}

// A DATE is a double counted in days, in which a millisecond is about 1.16e-8. Comparing getTime()
// exactly catches a conversion that cuts off instead of rounding and lands one millisecond short.
TEST_F(ScriptBridgeTest, DatesRoundTripToTheMillisecond) {
    ASSERT_EQ(Run(uR"(
var d = new Date(2030, 5, 1, 2, 3, 4, 5);
message.Keep(d);
var back = message.Kept;
message.Result = back.getTime() === d.getTime() && back instanceof Date;
)"),
              S_OK)
        << LastError();
    ASSERT_EQ(message->result.Type(), VT_BOOL);
    EXPECT_EQ(message->result->boolVal, VARIANT_TRUE);
}

// Duktape calls errCreate for errors as they are created, including those caught further in. A
// count of 0 therefore shows that wrapping an object, even the global one, does not work by
// raising and swallowing an error.
TEST_F(ScriptBridgeTest, HandingOverAnObjectMakesNoError) {
    ASSERT_EQ(Run(uR"(
var made = 0;
Duktape.errCreate = function (e) { ++made; return e; };
message.Keep({a: 1});
message.Keep(this);
message.Result = made;
)"),
              S_OK)
        << LastError();
    ASSERT_EQ(message->result.Type(), VT_I4);
    EXPECT_EQ(message->result->lVal, 0);
}

TEST_F(ScriptBridgeTest, EveryByteValueSurvivesTheScript) {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    std::u16string wide = vlm::AnsiToWide(bytes);
    // One UTF-16 unit per byte, the zero byte included, is what makes the lengths and comparisons
    // below meaningful.
    ASSERT_EQ(wide.size(), 256u);

    // Through properties, a script string and a script object's property written from C++.
    message->text = wide;
    // The bytes go round twice: from message.Text into Result, and by Touch, which stores the
    // probe's text in the kept object's "value", from where the script assigns them back to
    // message.Text. The length is taken before that last assignment and would exceed 256 if a byte
    // had been split into several characters.
    ASSERT_EQ(Run(uR"(
var x = {};
message.Keep(x);
message.Touch();
message.Result = message.Text;
message.Number = message.Text.length;
message.Text = x.value;
)"),
              S_OK)
        << LastError();
    ASSERT_EQ(message->result.Type(), VT_BSTR);
    EXPECT_EQ(Text(message->result->bstrVal), wide);
    EXPECT_EQ(vlm::WideToAnsi(Text(message->result->bstrVal)), bytes);
    EXPECT_EQ(message->number, 256);
    EXPECT_EQ(message->text, wide);

    // Through the script text itself, as a string literal.
    std::string literal;
    // Starts at the space because a raw line break may not stand in a string literal. The quote
    // would end the literal and the backslash would begin an escape, so both are left out.
    for (int b = 0x20; b < 256; ++b)
        if (b != '"' && b != '\\')
            literal.push_back(static_cast<char>(b));
    ASSERT_EQ(Run(u"message.Text = \"" + vlm::AnsiToWide(literal) + u"\";"), S_OK) << LastError();
    EXPECT_EQ(vlm::WideToAnsi(message->text), literal);
}

TEST_F(ScriptBridgeTest, MethodsPropertiesAndTheDefaultMember) {
    // Calling the object or turning it into text uses its default member. Reading an unknown
    // member gives undefined without an error, while assigning to one fails, as a later test
    // shows. The last case writes and reads the same property as "text", "Text" and "TEXT": the
    // object's member names ignore case.
    const struct {
        const char16_t* code;
        const char16_t* text;
    } cases[] = {
        {u"message.Text = message.Describe('a');", u"a alone"},
        {u"message.Text = message.Describe('a', 'b');", u"a and more"},
        {u"message.Text = message.Item(3);", u"item 3"},
        {u"message.Text = message();", u"default value"},
        {u"message.Text = 'v=' + message;", u"v=default value"},
        {u"message.Text = String(message);", u"default value"},
        {u"message.Child.Text = 'kid'; message.Text = message.Child.Text;", u"kid"},
        {u"message.Text = typeof message.Parse + ' ' + typeof message.Nope;", u"function undefined"},
        {u"message.Text = ('Parse' in message) + ' ' + ('Nope' in message);", u"true false"},
        {u"message.text = 'x'; message.Text = message.TEXT + '!';", u"x!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vlm::WideToAnsi(c.code));
        ASSERT_EQ(Run(c.code), S_OK) << LastError();
        EXPECT_EQ(message->text, c.text);
    }
}

TEST_F(ScriptBridgeTest, ObjectsWithoutTypeInformationAreTriedAsProperties) {
    ComPtr<ScriptTestProbe> bare;
    ASSERT_EQ(vlm::CreateObject(bare), S_OK);
    // Set before the object is registered, so the engine meets it without type information from
    // the start and cannot look up whether a name is a method or a property.
    bare->hideTypeInfo = true;
    vlm::Bstr name(u"bare");
    ASSERT_EQ(engine->PutItemInfo(name.Get(), 6, static_cast<ITestProbe*>(bare.Get()), nullptr), S_OK);
    ASSERT_EQ(Run(u"bare.Text = 'b'; bare.Parse();\n"
                  u"message.Text = bare.Text + '|' + bare.Describe('x') + '|' + bare.Item(1) + '|' + "
                  u"bare.Check('abc');"),
              S_OK)
        << LastError();
    EXPECT_EQ(message->text, u"b|x alone|item 1|1");
    // Trying Parse as a property must not already run it: one call in the script has to stay one
    // parse.
    EXPECT_EQ(bare->parses, 1);
}

TEST_F(ScriptBridgeTest, ObjectsKeepTheirIdentityAcrossTheBridge) {
    // Strict equality holds only if the object read back is the script's own o and not a new
    // object around the wrapper.
    ASSERT_EQ(Run(uR"(
var o = {n: 1};
message.Keep(o);
message.Child.Keep(o);
message.Result = message.Kept === o && message.Child.Kept === o;
)"),
              S_OK)
        << LastError();
    EXPECT_EQ(message->result->boolVal, VARIANT_TRUE);
    // One wrapper per script object.
    EXPECT_EQ(message->kept->pdispVal, message->child->kept->pdispVal);

    // The other direction: an object that came from COM is handed back as its own pointer, with no
    // wrapper put around it.
    ASSERT_EQ(Run(u"message.Keep(message.Child);"), S_OK) << LastError();
    EXPECT_EQ(message->kept->pdispVal, static_cast<ITestProbe*>(message->child.Get()));
}

TEST_F(ScriptBridgeTest, CodeReadsAndWritesScriptVariables) {
    message->text = u"from C++";
    // Touch reads and then overwrites "value" on the object kept last. For x it replaces "from
    // script" with the probe's text, which Result then shows. y has no such member at first, so
    // the "in" test gives 1 because Touch created it.
    ASSERT_EQ(Run(uR"(
var x = new Object;
message.Keep(x);
x.value = 'from script';
message.Touch();
message.Result = x.value;
var y = {};
message.Keep(y);
message.Touch();
message.Number = ('value' in y) ? 1 : 0;
)"),
              S_OK)
        << LastError();
    ASSERT_EQ(message->result.Type(), VT_BSTR);
    EXPECT_EQ(Text(message->result->bstrVal), u"from C++");
    // The second Touch made the missing "value" (fdexNameEnsure) and read it undefined.
    EXPECT_EQ(message->touched.Type(), VT_EMPTY);
    EXPECT_EQ(message->number, 1);
}

TEST_F(ScriptBridgeTest, ErrorsCrossingTheBridgeKeepOneMessage) {
    // Script -> COM -> script getter that throws -> back out through COM into the script. Touch
    // passes on the HRESULT it got, which becomes the error's number.
    EXPECT_EQ(
        Run(u"var x = {get value() { throw new TypeError('deep'); }};\nmessage.Keep(x);\nmessage.Touch();"),
        DISP_E_EXCEPTION);
    EXPECT_EQ(LastError(), "Error: deep (line 3)");

    // Endless recursion across the bridge ends in an error, not in a crash.
    EXPECT_TRUE(FAILED(
        Run(u"var x = {get value() { message.Touch(); return 1; }};\nmessage.Keep(x);\nmessage.Touch();")));
    // The same engine has to take and run a new script after the recursion was cut off.
    ASSERT_EQ(Run(u"message.Number = 3;"), S_OK) << LastError();
    EXPECT_EQ(message->number, 3);
}

TEST_F(ScriptBridgeTest, FailuresNameTheMemberInFullText) {
    // A name beyond ASCII and beyond the BMP, failing once unknown and once again from the known names.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(Run(u"message['N\\u00f6pe\\ud83d\\ude00'] = 1;"), DISP_E_UNKNOWNNAME);
        // Searches the engine's UTF-16 text, where the last character is a surrogate pair that
        // must arrive with both halves.
        EXPECT_NE(engine->LastError().find(u"property or method: N\u00f6pe\U0001F600"), std::u16string::npos)
            << LastError();
    }
}

// An object that breaks the rule and lets what its members throw out of Invoke.
class ThrowingObject final : public vlm::ComClass<ThrowingObject, IDispatch> {
public:
    // Reports no type information, so the engine has to find out by calling what Go is.
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        // Gives every name the id 1, so that any member the script uses resolves and the call gets
        // as far as Invoke.
        std::fill(ids, ids + count, 1);
        return S_OK;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        // Counted before the throw, so a call that ends in an exception is still seen.
        ++calls;
        throwIt();
        return S_OK;
    }

    std::function<void()> throwIt;
    int calls = 0;
};

TEST_F(ScriptBridgeTest, WhatAnObjectThrowsFromInvokeIsAScriptError) {
    // The bad_alloc case has its own text. The other two, one of them not even derived from
    // std::exception, share the code 0x80004005, which is E_FAIL, and the text "odd" does not
    // reach the script. Each message ends with the member's name.
    const struct {
        const char* name;
        std::function<void()> throwIt;
        const char16_t* error;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, u"Out of memory: Go"},
        {"std::exception", [] { throw std::runtime_error("odd"); }, u"Automation error 0x80004005: Go"},
        {"anything else", [] { throw 7; }, u"Automation error 0x80004005: Go"},
    };
    ComPtr<ThrowingObject> thrower;
    ASSERT_EQ(vlm::CreateObject(thrower), S_OK);
    ASSERT_EQ(RegisterItem(engine.Get(), u"thrower", thrower.Get()), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thrower->throwIt = c.throwIt;
        thrower->calls = 0;
        // Caught by the script, which goes on.
        ASSERT_EQ(Run(u"try { thrower.Go(); } catch (e) { message.Text = e.message; }\nmessage.Number = 5;"),
                  S_OK)
            << LastError();
        EXPECT_EQ(message->text, c.error);
        EXPECT_EQ(message->number, 5);
        // The object has no type information, yet a call that threw must not be tried again as
        // another kind of access.
        EXPECT_EQ(thrower->calls, 1);
        // Not caught: the run's failure, and the engine runs the next script.
        EXPECT_TRUE(FAILED(Run(u"thrower.Go;")));
        ASSERT_EQ(Run(u"message.Number = 6;"), S_OK) << LastError();
        EXPECT_EQ(message->number, 6);
    }
}

TEST_F(ScriptBridgeTest, ScriptObjectsLiveWhileCodeHoldsThem) {
    // The kept object holds a wrapper of the child, which holds a reference to it.
    ASSERT_EQ(Run(u"message.Keep({child: message.Child});"), S_OK) << LastError();
    ComPtr<ScriptTestProbe> child = message->child;
    // Taken while the kept script object is alive, so the count includes this test's own pointer
    // as well as the reference held from the script side.
    ULONG held = child->References();
    ASSERT_EQ(Run(u"message.Text = 'next';"), S_OK) << LastError();
    EXPECT_EQ(child->References(), held);

    // Drops the last hold on the script object from outside. The test counts again after one more
    // run, by when the script side must have given up exactly one reference to the child.
    message->kept = vlm::Variant();
    ASSERT_EQ(Run(u"message.Text = 'after';"), S_OK) << LastError();
    EXPECT_EQ(child->References(), held - 1);
}

// Calls a member with the arguments in reading order and reverses them, since DISPPARAMS lists the
// last one first: 3, 4 is passed as 4, 3. The copied VARIANTs are shallow and borrow from args,
// which outlives the call, so they are not cleared. No named arguments are passed, which suits
// methods and property reads but not property writes.
HRESULT Call(IDispatchEx* object, DISPID id, WORD flags, std::vector<vlm::Variant> args, VARIANT* result,
             EXCEPINFO* info = nullptr) {
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        reversed.push_back(*it->Get());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return object->InvokeEx(id, 0, flags, &params, result, info, nullptr);
}

// The text property "v" of a script object that COM holds.
std::u16string ValueOf(const vlm::Variant& held) {
    ComPtr<IDispatchEx> object;
    // The type is checked before the pointer is read. The failures return texts in parentheses
    // instead of raising one here, so the caller's comparison shows at which stage the lookup
    // broke off.
    if (held.Type() != VT_DISPATCH || FAILED(QueryInterfaceTo(held->pdispVal, object)))
        return u"(no object)";
    vlm::Bstr name(u"v");
    DISPID id = DISPID_UNKNOWN;
    vlm::Variant value;
    if (FAILED(object->GetDispID(name.Get(), 0, &id)) ||
        FAILED(Call(object.Get(), id, DISPATCH_PROPERTYGET, {}, value.ReleaseAndGetAddressOf())) ||
        value.Type() != VT_BSTR)
        return u"(no value)";
    return Text(value->bstrVal);
}

TEST_F(ScriptBridgeTest, ScriptObjectsHeldAfterOthersWentKeepTheirOwnObject) {
    // The child's object is held throughout, while the message's is let go of and replaced, sometimes in
    // the same call that wraps the next one, and garbage is collected between the runs.
    ASSERT_EQ(Run(u"message.Child.Keep({v: 'stays'});"), S_OK) << LastError();
    for (int round = 0; round < 4; ++round) {
        const std::u16string first = u"first" + std::u16string(1, char16_t(u'0' + round));
        const std::u16string second = u"second" + std::u16string(1, char16_t(u'0' + round));
        // The first object is replaced at once by the second, so one wrapper is let go of in the
        // same run that makes another. Reading "v" afterwards tells whether a held wrapper still
        // leads to its own object: round 2 must give "second2" and the child still "stays".
        ASSERT_EQ(Run(u"message.Keep({v: '" + first + u"'}); message.Keep({v: '" + second +
                      u"'}); message.Child.Text = 'x'; Duktape.gc();"),
                  S_OK)
            << LastError();
        EXPECT_EQ(ValueOf(message->kept), second);
        EXPECT_EQ(ValueOf(message->child->kept), u"stays");
        // After odd rounds the object is released between runs. After even rounds it stays until
        // the next Keep replaces it while a script is running.
        if (round % 2)
            message->kept = vlm::Variant();
    }
    ASSERT_EQ(Run(u"Duktape.gc(); message.Keep({v: 'last'}); Duktape.gc();"), S_OK) << LastError();
    EXPECT_EQ(ValueOf(message->kept), u"last");
    EXPECT_EQ(ValueOf(message->child->kept), u"stays");
}

TEST_F(ScriptBridgeTest, ScriptObjectsAnswerAsIDispatchExAfterTheRun) {
    ASSERT_EQ(Run(uR"(
message.Keep({
    n: 5,
    twice: function (k) { return this.n * k; },
    fail: function () { throw new Error('bad'); }
});
message.Child.Keep(function (a, b) { return a * b; });
)"),
              S_OK)
        << LastError();
    ComPtr<IDispatchEx> object, function;
    ASSERT_EQ(QueryInterfaceTo(message->kept->pdispVal, object), S_OK);
    ASSERT_EQ(QueryInterfaceTo(message->child->kept->pdispVal, function), S_OK);

    vlm::Variant result;
    // DISPID_VALUE stands for the object itself, so for a function this calls it: 3 * 4 gives 12.
    ASSERT_EQ(Call(function.Get(), DISPID_VALUE, DISPATCH_METHOD, {vlm::Variant(3), vlm::Variant(4)},
                   result.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(result.Type(), VT_I4);
    EXPECT_EQ(result->lVal, 12);

    // The capital N is deliberate: the member is "n", so an exact lookup must fail and one that
    // ignores case must find it.
    vlm::Bstr twice(u"twice"), n(u"N"), fail(u"fail");
    DISPID twiceId = DISPID_UNKNOWN, nId = DISPID_UNKNOWN, failId = DISPID_UNKNOWN;
    ASSERT_EQ(object->GetDispID(twice.Get(), 0, &twiceId), S_OK);
    EXPECT_EQ(object->GetDispID(n.Get(), 0, &nId), DISP_E_UNKNOWNNAME);
    ASSERT_EQ(object->GetDispID(n.Get(), fdexNameCaseInsensitive, &nId), S_OK);
    LPOLESTR upper[] = {const_cast<LPOLESTR>(u"TWICE")};
    DISPID found = DISPID_UNKNOWN;
    // GetIDsOfNames has no flag for case and ignores it here. It must give the same id that
    // GetDispID gave for the exact name.
    ASSERT_EQ(object->GetIDsOfNames(IID_NULL, upper, 1, 0, &found), S_OK);
    EXPECT_EQ(found, twiceId);
    ASSERT_EQ(
        Call(object.Get(), twiceId, DISPATCH_METHOD, {vlm::Variant(3)}, result.ReleaseAndGetAddressOf()),
        S_OK);
    // 5 * 3: the method sees the object it is called on as its "this" and so finds n.
    EXPECT_EQ(result->lVal, 15);
    ASSERT_EQ(Call(object.Get(), nId, DISPATCH_PROPERTYGET, {}, result.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(result->lVal, 5);

    ASSERT_EQ(object->GetDispID(fail.Get(), 0, &failId), S_OK);
    EXCEPINFO info{};
    EXPECT_EQ(Call(object.Get(), failId, DISPATCH_METHOD, {}, result.ReleaseAndGetAddressOf(), &info),
              DISP_E_EXCEPTION);
    // The description is the bare message without the error's class name. The return value says
    // that an exception occurred, and scode carries the failure's own code.
    EXPECT_EQ(Text(info.bstrDescription), u"bad");
    EXPECT_EQ(info.scode, E_FAIL);
    // The strings in an EXCEPINFO belong to the caller, and SysFreeString accepts null.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);

    std::vector<std::u16string> names;
    // Each step passes the last id and gets the next one in the same variable, until the call
    // returns something other than S_OK. The names come in the order in which the script wrote
    // them.
    for (DISPID id = DISPID_STARTENUM; object->GetNextDispID(fdexEnumAll, id, &id) == S_OK;) {
        vlm::Bstr name;
        ASSERT_EQ(object->GetMemberName(id, name.ReleaseAndGetAddressOf()), S_OK);
        names.emplace_back(name.View());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"n", u"twice", u"fail"}));

    // Uses the id found through "N", so the member "n" itself must be gone, as the exact lookup
    // after it confirms.
    EXPECT_EQ(object->DeleteMemberByDispID(nId), S_OK);
    vlm::Bstr lower(u"n");
    EXPECT_EQ(object->GetDispID(lower.Get(), 0, &found), DISP_E_UNKNOWNNAME);

    // Closed while COM still holds the object and the function. The wrapper stays callable but has
    // no script behind it any more, so a call that gave 15 before now returns E_UNEXPECTED.
    ASSERT_EQ(engine->Close(), S_OK);
    EXPECT_EQ(
        Call(object.Get(), twiceId, DISPATCH_METHOD, {vlm::Variant(3)}, result.ReleaseAndGetAddressOf()),
        E_UNEXPECTED);
}

} // namespace
