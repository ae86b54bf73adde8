/*
 * Describes four account sheets as data and hands them to one shared runner. For each kind, a
 * struct owns the pages, a table ties setting names to page members, and a constexpr form gathers
 * the tables with the account's class id, sheet mask and broker-login bit. The kinds with check
 * boxes kept as account bits add a flag table. The functions at the end only pick a form and pass
 * on the account and the applied flag, so the values being edited live in the page struct and not
 * in shared state.
 */
#include "accounts/LocalStoreSheets.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "accounts/EudoraFilesPage.h"
#include "accounts/KindSettings.h"
#include "accounts/LocalFilesPage.h"
#include "accounts/LockFilesPage.h"
#include "accounts/OEFilesPage.h"

namespace {

struct UnixPages : KVBKindPages {
    UnixPages()
        : KVBKindPages(kKVBUnixGeneralConfigIds, kKVBUnixLoginConfigIds, kKVBUnixAccountProcessingConfigIds,
                       kKVBUnixSchedulerConfigIds) {}
    // The pointers refer to members of this object, so the list must not outlive it, and a copy of
    // the struct needs a list of its own. The order is written out here because the base class
    // holds the first two and last two pages while this struct holds those between.
    std::vector<vlm::ui::PropertyPage*> InOrder() {
        return {&general, &broker, &files, &advanced, &processing, &scheduler};
    }

    CKVBLocalFilesPage files{kKVBUnixFilesConfigIds};
    // The page keeps a reference to these ids, so they must be an object that outlives it, such as
    // the namespace-scope constants used here, and not a temporary.
    CKVBLockFilesPage advanced{kKVBUnixAdvancedConfigIds};
};

// Each row fills one of the two accessor columns, the string one or the LONG one, and leaves the
// other null. The unary plus turns a captureless lambda into a plain function pointer, and
// returning a reference lets the same row serve both reading and writing.
constexpr KVBSettingRow<UnixPages> kUnixSettings[] = {
    {"File", +[](UnixPages& p) -> std::string& { return p.files.source; }, nullptr},
    {"CustomLock", +[](UnixPages& p) -> std::string& { return p.files.customLock; }, nullptr},
    {"LockFiles", +[](UnixPages& p) -> std::string& { return p.advanced.lockFiles; }, nullptr},
};
constexpr KVBFlagRow<UnixPages> kUnixFlags[] = {
    {kKVBUnixCustomLock, +[](UnixPages& p) -> BOOL& { return p.files.lockChecked; }},
};
// A bit set by the flag table or the login box must also lie in the sheet mask, or clearing the
// box would leave the old bit in place. Here 0x10000 and 0x20000 make 0x30000, which 0x3027F
// covers.
constexpr KVBKindForm<UnixPages> kUnixForm{&CLSID_KVBUnixAccount, kKVBUnixSheetMask, kKVBUnixBrokerLogin,
                                           kUnixSettings, kUnixFlags};

struct Rfc822Pages : KVBKindPages {
    Rfc822Pages()
        : KVBKindPages(kKVBRFC822GeneralConfigIds, kKVBRFC822ServerConfigIds, kKVBRFC822ProcessingConfigIds,
                       kKVBRFC822SchedulerConfigIds) {}
    std::vector<vlm::ui::PropertyPage*> InOrder() {
        return {&general, &broker, &files, &advanced, &processing, &scheduler};
    }

    CKVBLocalFilesPage files{kKVBRFC822FilesConfigIds};
    CKVBLockFilesPage advanced{kKVBRFC822AdvancedConfigIds};
};

// The directory is held in the same page member, source, that the Unix kind stores under "File";
// only the setting name differs.
constexpr KVBSettingRow<Rfc822Pages> kRfc822Settings[] = {
    {"Directory", +[](Rfc822Pages& p) -> std::string& { return p.files.source; }, nullptr},
    {"Mask", +[](Rfc822Pages& p) -> std::string& { return p.files.mask; }, nullptr},
    {"CustomLock", +[](Rfc822Pages& p) -> std::string& { return p.files.customLock; }, nullptr},
    {"LockFiles", +[](Rfc822Pages& p) -> std::string& { return p.advanced.lockFiles; }, nullptr},
};
// The bits are particular to the kind: 0x10000 is the mask box here but the custom-lock box in the
// Unix table, so the constants cannot be swapped between them.
constexpr KVBFlagRow<Rfc822Pages> kRfc822Flags[] = {
    {kKVBRfc822Mask, +[](Rfc822Pages& p) -> BOOL& { return p.files.maskChecked; }},
    {kKVBRfc822CustomLock, +[](Rfc822Pages& p) -> BOOL& { return p.files.lockChecked; }},
};
constexpr KVBKindForm<Rfc822Pages> kRfc822Form{&CLSID_KVBRFC822Account, kKVBRfc822SheetMask,
                                               kKVBRfc822BrokerLogin, kRfc822Settings, kRfc822Flags};

struct EudoraPages : KVBKindPages {
    EudoraPages()
        : KVBKindPages(kKVBEudoraAccountGeneralIds, kKVBEudoraAccountLoginIds, kKVBEudoraAccountProcessingIds,
                       kKVBEudoraAccountSchedulerIds) {}
    std::vector<vlm::ui::PropertyPage*> InOrder() {
        return {&general, &broker, &files, &processing, &scheduler};
    }

    CKVBAccountEudoraFiles files;
};

// CheckFile and CheckDir are LONG values, so they use the third column and leave the string
// accessor null.
constexpr KVBSettingRow<EudoraPages> kEudoraSettings[] = {
    {"MailboxFile", +[](EudoraPages& p) -> std::string& { return p.files.mailboxFile; }, nullptr},
    {"MailboxName", +[](EudoraPages& p) -> std::string& { return p.files.mailboxName; }, nullptr},
    {"CheckFile", nullptr, +[](EudoraPages& p) -> LONG& { return p.files.checkFile; }},
    {"CustomFile", +[](EudoraPages& p) -> std::string& { return p.files.customFile; }, nullptr},
    {"CheckDir", nullptr, +[](EudoraPages& p) -> LONG& { return p.files.checkDir; }},
    {"CustomDir", +[](EudoraPages& p) -> std::string& { return p.files.customDir; }, nullptr},
};
// The flag table is empty because this kind's check states are stored as settings. Of the account
// bits above the low ones, only the login bit 0x10000 is in its mask, 0x10279.
constexpr KVBKindForm<EudoraPages> kEudoraForm{
    &CLSID_KVBEudoraAccount, kKVBEudoraSheetMask, kKVBAccountBrokerLogin, kEudoraSettings, {}};

struct OutlookExpressPages : KVBKindPages {
    OutlookExpressPages()
        : KVBKindPages(kKVBOE56GeneralConfigIds, kKVBOE56LoginConfigIds, kKVBOE56ProcessingConfigIds,
                       kKVBOE56SchedulerConfigIds) {}
    std::vector<vlm::ui::PropertyPage*> InOrder() {
        return {&general, &broker, &files, &processing, &scheduler};
    }

    CKVBOE56FilesConfig files;
};

using OE = OutlookExpressPages;
// Names and accessors must stay paired by hand: CustomFile and CustomDir are strings, while
// CheckCustomFile and CheckCustomDir beside them are LONG values.
constexpr KVBSettingRow<OE> kOutlookExpressSettings[] = {
    {"Folder", +[](OE& p) -> std::string& { return p.files.folder; }, nullptr},
    {"FolderFile", +[](OE& p) -> std::string& { return p.files.folderFile; }, nullptr},
    {"FolderDir", +[](OE& p) -> std::string& { return p.files.folderDir; }, nullptr},
    {"Identity", +[](OE& p) -> std::string& { return p.files.identity; }, nullptr},
    {"CheckCustomFile", nullptr, +[](OE& p) -> LONG& { return p.files.checkCustomFile; }},
    {"CheckSubFolders", nullptr, +[](OE& p) -> LONG& { return p.files.checkSubFolders; }},
    {"CustomFile", +[](OE& p) -> std::string& { return p.files.customFile; }, nullptr},
    {"CheckCustomDir", nullptr, +[](OE& p) -> LONG& { return p.files.checkCustomDir; }},
    {"CustomDir", +[](OE& p) -> std::string& { return p.files.customDir; }, nullptr},
};
constexpr KVBKindForm<OE> kOutlookExpressForm{
    &CLSID_KVBOE56Account, kKVBOutlookExpressSheetMask, kKVBAccountBrokerLogin, kOutlookExpressSettings, {}};

} // namespace

HRESULT KVBRunOutlookExpressSheet(IKVBUser* account, bool& applied) {
    return KVBRunKindSheet(account, kOutlookExpressForm, applied);
}

HRESULT KVBRunEudoraSheet(IKVBUser* account, bool& applied) {
    return KVBRunKindSheet(account, kEudoraForm, applied);
}

HRESULT KVBRunUnixSheet(IKVBUser* account, bool& applied) {
    return KVBRunKindSheet(account, kUnixForm, applied);
}

HRESULT KVBRunRFC822Sheet(IKVBUser* account, bool& applied) {
    return KVBRunKindSheet(account, kRfc822Form, applied);
}
