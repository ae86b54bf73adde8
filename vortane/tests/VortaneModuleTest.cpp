// libvortane as the host and a registration tool use it: what it registers, its class factories,
// creation through the class registry, and when it may be unloaded.
#include "framework/tests/RegistryValues.h"
#include "platform/com/Guid.h"
#include "platform/win32/CodePage.h"
#include "vortane/AttachmentsInterface.h"
#include "vortane/ContentDispositionInterface.h"
#include "vortane/ContentTypeInterface.h"
#include "vortane/HeaderCharsetInterface.h"
#include "vortane/MessageCharsetInterface.h"
#include "vortane/MessageDecoderInterface.h"
#include "vortane/MessageParametersInterface.h"
#include "vortane/tests/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using vlm::testing::ReadRegistryString;
using vlm::testing::RegistryKeyExists;

// The type library's id in registry form, braces included, so it can be compared with a class's
// TypeLib value and joined into a key path without conversion.
const std::string kLibid = "{383DA207-06E0-49BB-B076-C7AF2659DD83}";

// One row of what the tests expect of a class. The name carries the rest: "KVBHeaderCharset" gives
// the ProgID "Vortane.KVBHeaderCharset", its versioned form with ".1" behind it, and the
// description "KVBHeaderCharset Class". The iid is the interface the creation test asks for.
struct VortaneClass {
    std::string name;
    CLSID clsid;
    IID iid;
};

// The registration, unregistration and creation tests all loop over this table, so a class added
// to the library is covered by them once it has a row here.
const VortaneClass kClasses[] = {
    {"KVBDataObject", CLSID_KVBDataObject, IKVBDataObject::iid},
    {"KVBMessageDecoder", CLSID_KVBMessageDecoder, IKVBMessageDecoder::iid},
    {"KVBMessageParameters", CLSID_KVBMessageParameters, IKVBMessageParameters::iid},
    {"KVBMessageContentType", CLSID_KVBMessageContentType, IKVBMessageContentType::iid},
    {"KVBMessageContentDisposition", CLSID_KVBMessageContentDisposition, IKVBMessageContentDisposition::iid},
    {"KVBHeaderCharset", CLSID_KVBHeaderCharset, IKVBHeaderCharset::iid},
    {"KVBMessageCharset", CLSID_KVBMessageCharset, IKVBMessageCharset::iid},
    {"KVBMessageAttachments", CLSID_KVBMessageAttachments, IKVBMessageAttachments::iid},
};

// Reads in binary mode, so that two results compare byte for byte. A path that cannot be opened
// gives an empty string and no error.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A missing value and a relative path both give false, the latter because it would depend on the
// host's working directory. The file's identity is compared, not its spelling, so a path through a
// symbolic link passes. With the error argument, a path that does not exist gives false and does
// not throw.
bool IsTheLibrary(const std::optional<std::string>& path) {
    std::error_code error;
    return path && std::filesystem::path(*path).is_absolute() &&
           std::filesystem::equivalent(*path, VORTANE_LIBRARY_PATH, error);
}

// The library's entry points, loaded the way the class registry loads it (one shared instance).
class LoadedVortane : public vlm::test::RegisteredVortane {
protected:
    void SetUp() override {
        RegisteredVortane::SetUp();
        // RTLD_NOW resolves the library's symbols here, so a missing one fails in SetUp with
        // dlerror's text and not at some later call. Loading the same file again gives the same
        // instance, which is why canUnloadNow sees the objects that CoCreateInstance makes.
        library = dlopen(VORTANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(library, "DllCanUnloadNow"));
        getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
        ASSERT_TRUE(canUnloadNow && getClassObject);
    }
    void TearDown() override {
        // googletest runs TearDown even after a fatal failure in SetUp, so the handle can still be
        // null here.
        if (library)
            dlclose(library);
    }

    // The two entry points below point into this library and are valid while the handle is open.
    void* library = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
};

} // namespace

TEST_F(LoadedVortane, RegistersEveryClassWithItsProgIdsAndTheTypeLibrary) {
    const HKEY hkcr = HKEY_CLASSES_ROOT;
    for (const VortaneClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        const std::string progId = "Vortane." + c.name;
        const std::string description = c.name + " Class";
        const std::string clsid = vlm::GuidToString(c.clsid);
        const std::string classKey = "CLSID\\" + clsid;
        EXPECT_EQ(ReadRegistryString(hkcr, progId + ".1", ""), description);
        EXPECT_EQ(ReadRegistryString(hkcr, progId + ".1\\CLSID", ""), clsid);
        EXPECT_EQ(ReadRegistryString(hkcr, progId, ""), description);
        EXPECT_EQ(ReadRegistryString(hkcr, progId + "\\CLSID", ""), clsid);
        // CurVer leads from the ProgID without a version to the current versioned one, while the
        // ProgID key under the class leads back to the versioned name.
        EXPECT_EQ(ReadRegistryString(hkcr, progId + "\\CurVer", ""), progId + ".1");
        EXPECT_EQ(ReadRegistryString(hkcr, classKey, ""), description);
        EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\ProgID", ""), progId + ".1");
        EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\VersionIndependentProgID", ""), progId);
        EXPECT_TRUE(RegistryKeyExists(hkcr, classKey + "\\Programmable"));
        EXPECT_TRUE(IsTheLibrary(ReadRegistryString(hkcr, classKey + "\\InprocServer32", "")));
        EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(ReadRegistryString(hkcr, classKey + "\\TypeLib", ""), kLibid);

        // The values checked above could be in place and still not be found, so both spellings are
        // also resolved through the system call a host would use.
        for (const std::u16string& name : {vlm::AnsiToWide(progId), vlm::AnsiToWide(progId + ".1")}) {
            CLSID resolved{};
            EXPECT_EQ(CLSIDFromProgID(name.c_str(), &resolved), S_OK);
            EXPECT_EQ(resolved, c.clsid);
        }
    }
    EXPECT_EQ(ReadRegistryString(hkcr, "TypeLib\\" + kLibid + "\\1.0", ""), "vortane 1.0 Type Library");
    // Below the type library's id the path goes on with version, language id and platform, and the
    // unnamed value of the last key is the file.
    EXPECT_TRUE(IsTheLibrary(ReadRegistryString(hkcr, "TypeLib\\" + kLibid + "\\1.0\\409\\win32", "")));
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora\\Modules"))
        << "the MIME library has no module registrator to list";
}

// The system's mime.types (package media-types) seeds the content types that the attachment list
// writes; a value that was there before registration stays.
TEST(VortaneRegistration, RegistersExtensionContentTypesKeepingValuesThere) {
    vlm::testing::TempHome home;
    // The value is planted before DllRegisterServer runs, which is why this test registers the
    // library itself instead of using the fixture. It differs from the usual type for .pdf, so an
    // overwrite would show, while .png and .txt start without a value and show that missing ones
    // are filled in.
    vlm::testing::SetText(HKEY_CLASSES_ROOT, ".pdf", "Content Type", "application/x-mine");
    ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ".pdf", "Content Type"), "application/x-mine");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ".png", "Content Type"), "image/png");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ".txt", "Content Type"), "text/plain");
    ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ".png", "Content Type"), "image/png")
        << "extensions are shared: unregistering leaves them";
}

TEST_F(LoadedVortane, RegisteringTwiceLeavesOneCopyAndUnregisteringLeavesTheClsidKey) {
    const std::string machine = home.Path() + "/registry/HKLM.reg";
    // The fixture has registered the library once by now. Comparing the whole file after a second
    // registration catches a doubled key or an extra value that lookups of single values would
    // miss.
    const std::string once = FileText(machine);
    ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    EXPECT_EQ(FileText(machine), once);

    ASSERT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllUnregisterServer"), S_OK);
    for (const VortaneClass& c : kClasses) {
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + vlm::GuidToString(c.clsid))) << c.name;
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "Vortane." + c.name + ".1")) << c.name;
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "Vortane." + c.name)) << c.name;
        CLSID resolved{};
        EXPECT_NE(CLSIDFromProgID(vlm::AnsiToWide("Vortane." + c.name + ".1").c_str(), &resolved), S_OK);
    }
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "TypeLib\\" + kLibid));
    // The CLSID key is the parent that other libraries' classes share, so unregistering may remove
    // the subkeys of its own classes but not the key itself.
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_EQ(vlm::testing::CallLibraryEntry(VORTANE_LIBRARY_PATH, "DllUnregisterServer"), S_OK)
        << "what is already gone is no failure";
}

TEST_F(LoadedVortane, CreatesEveryClassByClassIdAndByProgIdAndStaysWhileObjectsLive) {
    // The starting point for the counts below: with no object alive the library may go. If
    // something were held already, the later S_OK checks could not tell which object kept it.
    ASSERT_EQ(canUnloadNow(), S_OK);
    for (const VortaneClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        for (const std::string& progId : {"Vortane." + c.name, "Vortane." + c.name + ".1"}) {
            CLSID clsid{};
            ASSERT_EQ(CLSIDFromProgID(vlm::AnsiToWide(progId).c_str(), &clsid), S_OK);
            // Declared as IUnknown though the interface asked for is c.iid: a COM interface begins
            // with IUnknown's methods, so one pointer type serves the whole table. It goes out of
            // scope with the inner loop and so does not count in the checks that follow.
            ComPtr<IUnknown> byProgId;
            ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid,
                                       reinterpret_cast<void**>(byProgId.ReleaseAndGetAddressOf())),
                      S_OK);
            ComPtr<IDispatch> dispatch;
            EXPECT_EQ(byProgId.As(dispatch), S_OK) << "every interface is dual";
        }
        // Two objects of the same class take the count through one, two, one and zero. S_FALSE is
        // expected until the last is released, which tells a real count from a flag that the first
        // release would clear.
        ComPtr<IUnknown> object;
        ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid,
                                   reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
                  S_OK);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        ComPtr<IUnknown> second;
        ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid,
                                   reinterpret_cast<void**>(second.ReleaseAndGetAddressOf())),
                  S_OK);
        object = nullptr;
        EXPECT_EQ(canUnloadNow(), S_FALSE) << "one object is still alive";
        second = nullptr;
        EXPECT_EQ(canUnloadNow(), S_OK);
    }

    // Objects the library makes for its callers hold it too.
    ComPtr<IKVBMessageDecoder> decoder = vlm::test::Create<IKVBMessageDecoder>(CLSID_KVBMessageDecoder);
    ASSERT_TRUE(decoder);
    decoder->put_DefaultTextEncoding(2);
    ComPtr<IKVBDataObject> encoded;
    ASSERT_EQ(
        decoder->AssembleObject(vlm::test::DataObjectOver("abc").Get(), encoded.ReleaseAndGetAddressOf()),
        S_OK);
    // The decoder goes first, so that the object AssembleObject returned is what still holds the
    // library at the next check.
    decoder = nullptr;
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    encoded = nullptr;
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(LoadedVortane, KeepsOneFactoryPerClassAndCountsItsServerLocks) {
    ComPtr<IClassFactory> first, second;
    ASSERT_EQ(getClassObject(CLSID_KVBMessageDecoder, IID_PPV_ARGS(first.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(getClassObject(CLSID_KVBMessageDecoder, IID_PPV_ARGS(second.ReleaseAndGetAddressOf())), S_OK);
    // The same pointer for both requests shows that the factory is kept and not made anew. The
    // factory of another class must differ, or it would create the wrong objects.
    EXPECT_EQ(first, second);
    ComPtr<IClassFactory> other;
    ASSERT_EQ(getClassObject(CLSID_KVBDataObject, IID_PPV_ARGS(other.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_NE(other, first);
    EXPECT_EQ(canUnloadNow(), S_OK) << "a kept factory does not hold the library";

    // No object exists here, so the lock alone accounts for S_FALSE, and the matching
    // LockServer(FALSE) must bring the count back to zero.
    EXPECT_EQ(first->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(first->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);

    // An object that does not answer the interface asked for is not kept.
    ComPtr<IKVBMessageDecoder> wrong;
    // This factory makes KVBDataObject objects, which lack the decoder's interface. The object
    // made for the attempt must be gone afterwards: the out pointer is null and the library may be
    // unloaded again.
    EXPECT_EQ(other->CreateInstance(nullptr, IID_PPV_ARGS(wrong.ReleaseAndGetAddressOf())), E_NOINTERFACE);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_EQ(other->CreateInstance(nullptr, IKVBDataObject::iid, nullptr), E_POINTER);

    // A call to DllGetClassObject that must fail. With withOut false the out pointer itself is
    // null, so there is nothing to inspect afterwards.
    struct Request {
        const char* what;
        CLSID clsid;
        bool withOut;
        HRESULT expected;
    };
    const Request requests[] = {
        {"a class of the components library", MakeGuid("55F6C906-23A6-48F9-B838-E7D581A1C56B"), true,
         CLASS_E_CLASSNOTAVAILABLE},
        {"no out pointer", CLSID_KVBDataObject, false, E_POINTER},
    };
    for (const Request& r : requests) {
        // Starts as a non-null value that is not a real pointer, so the null check below proves
        // that the failing call cleared it. It is never dereferenced.
        void* factory = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject(r.clsid, IID_IClassFactory, r.withOut ? &factory : nullptr), r.expected)
            << r.what;
        if (r.withOut) {
            EXPECT_EQ(factory, nullptr) << r.what;
        }
    }
}
