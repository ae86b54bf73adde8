// The global variables of the components library as a rule script sees them: each under its own name,
// the whole array as "$_vlm_globals", between Register and UnRegister of the array with the engine.
#include "framework/interfaces/GlobalVariableInterface.h"
#include "host/tests/script/ScriptTestProbe.h"
#include "platform/com/ClassFactory.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Runs scripts against the library's own variable array in a real engine. The library is opened by
// path and its objects come from its exported class factory function, so no registration is
// needed. SetUp leaves an empty array, Add fills it, and RunWithGlobals lends it to the engine for
// one execution. Tear-down has to let go of engine, objects and library in that order, since the
// objects' code lives in the library.
class GlobalVariablesScript : public ScriptEngineFixture {
protected:
    void SetUp() override {
        ScriptEngineFixture::SetUp();
        library = dlopen(COMPONENTS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
        ASSERT_TRUE(getClassObject);
        array = Create<IKVBGlobalVariableArray>(CLSID_KVBGlobalVariableArray);
        ASSERT_TRUE(array);
    }
    void TearDown() override {
        // The script heap may still hold the library's objects.
        engine->Close();
        // Releasing these runs code inside the library, so it has to happen before dlclose. The
        // members' own destructors run only after TearDown, which would be too late.
        array = nullptr;
        variables.clear();
        if (library)
            dlclose(library);
    }

    template <class I> ComPtr<I> Create(REFCLSID clsid) {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject(clsid, IID_PPV_ARGS(factory.ReleaseAndGetAddressOf())), S_OK);
        ComPtr<I> object;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(object.ReleaseAndGetAddressOf())), S_OK);
        }
        return object;
    }
    // The returned pointer is borrowed: the reference in variables keeps it valid until TearDown.
    IKVBGlobalVariable* Add(REFCLSID clsid, const char16_t* name, const char16_t* defaultValue) {
        ComPtr<IKVBGlobalVariable> variable = Create<IKVBGlobalVariable>(clsid);
        variable->put_Name(vlm::Bstr(name).Get());
        variable->put_DefaultValue(vlm::Bstr(defaultValue).Get());
        variable->Initialize(array.Get());
        array->put_Item(variable.Get(), nullptr);
        variables.push_back(variable);
        return variable.Get();
    }
    // The script with the globals registered, as an executer item runs it.
    HRESULT RunWithGlobals(std::u16string_view code) {
        engine->InitNew();
        PutCode(engine.Get(), code);
        EXPECT_EQ(array->Register(engine.Get()), S_OK);
        // The result is kept aside so that UnRegister follows a failed script as well as a
        // successful one.
        HRESULT hr = engine->Execute();
        EXPECT_EQ(array->UnRegister(engine.Get()), S_OK);
        return hr;
    }
    static std::string Value(IKVBGlobalVariable* variable) {
        vlm::Bstr value;
        variable->get_value(value.ReleaseAndGetAddressOf());
        return vlm::WideToAnsi(value.View());
    }

    vlm::testing::TempHome home;
    void* library = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    ComPtr<IKVBGlobalVariableArray> array;
    std::vector<ComPtr<IKVBGlobalVariable>> variables;
};

TEST_F(GlobalVariablesScript, ScriptsReadAndWriteGlobalsByNameAndThroughTheArray) {
    IKVBGlobalVariable* customer = Add(CLSID_KVBSessionVariable, u"Customer", u"Anna");
    IKVBGlobalVariable* counter = Add(CLSID_KVBRegistryVariable, u"Counter", u"41");
    // A value is text, so Number is needed: "41" becomes 42, where a plain + 1 would append and
    // give "411".
    ASSERT_EQ(RunWithGlobals(u"Counter.value = Number(Counter.value) + 1;\n"
                             u"$_vlm_globals.ItemByName('Customer').value += ' B.';\n"
                             u"message.Text = Customer.value + '|' + $_vlm_globals.Size;"),
              S_OK)
        << LastError();
    EXPECT_EQ(message->text, u"Anna B.|2");
    // Read from the objects after UnRegister, which shows that the script's writes reached them
    // and outlast the registration.
    EXPECT_EQ(Value(customer), "Anna B.");
    EXPECT_EQ(Value(counter), "42");

    // Withdrawn after the run: the next script no longer sees them.
    ASSERT_EQ(Run(u"message.Text = typeof Customer + ' ' + typeof $_vlm_globals;"), S_OK) << LastError();
    EXPECT_EQ(message->text, u"undefined undefined");
}

} // namespace
