/*
 * Checks how KVBExpandGlobalVariables fills named placeholders in a text from a variable array.
 * The first test adds initialized variables of three kinds and expands templates into a reused
 * string; the second passes no array at all. Both compare the returned pointer and the string
 * itself, whose earlier content must be gone.
 */
#include "engine/GlobalVariableArray.h"
#include "engine/GlobalVariableKinds.h"
#include "engine/RegistryVariable.h"
#include "framework/variables/Placeholders.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

namespace {

template <class T>
void AddVariable(IKVBGlobalVariableArray* array, const char16_t* name, const char16_t* value) {
    ComPtr<T> object;
    vlm::CreateObject(object);
    ComPtr<IKVBGlobalVariable> variable(object.Get());
    variable->put_Name(vlm::Bstr(name).Get());
    variable->put_DefaultValue(vlm::Bstr(value).Get());
    // Initialize takes the default as the value; the expansion reads that value, so this must come
    // before the test expands anything.
    variable->Initialize(array);
    array->put_Item(variable.Get(), nullptr);
}

TEST(GlobalPlaceholders, ExpandFromTheArrayAndUnknownNamesToNothing) {
    vlm::testing::TempHome home;
    ComPtr<CKVBGlobalVariableArray> object;
    vlm::CreateObject(object);
    IKVBGlobalVariableArray* array = object.Get();
    AddVariable<CKVBSessionVariable>(array, u"Customer", u"Anna M\u00fcller");
    AddVariable<CKVBRegistryVariable>(array, u"Counter", u"17");
    AddVariable<CKVBTempVariable>(array, u"Empty", u"");

    std::string out = "stale";
    EXPECT_STREQ(KVBExpandGlobalVariables(array, "Dear <%Customer%>, #<%Counter%>.<%Empty%><%Nobody%>!", out),
                 "Dear Anna M\xc3\xbcller, #17.!");
    EXPECT_EQ(out, "Dear Anna M\xc3\xbcller, #17.!");
    // Names match by case, so customer finds nothing, while the second placeholder stays as text
    // because its closing percent sign is absent.
    EXPECT_STREQ(KVBExpandGlobalVariables(array, "<%customer%> 50% <%Customer>", out), " 50% <%Customer>");
    EXPECT_STREQ(KVBExpandGlobalVariables(array, nullptr, out), "");
}

TEST(GlobalPlaceholders, WithoutAnArrayEveryPlaceholderExpandsToNothing) {
    std::string out = "stale";
    EXPECT_STREQ(KVBExpandGlobalVariables(nullptr, "a<%Customer%>b<%%>c <%open", out), "abc <%open");
    EXPECT_EQ(out, "abc <%open");
}

} // namespace
