// The five line filters: each tests one single-line message field (the field's value is what the
// message object's property of that name answers) against its search text, through the line-filter
// layer (LineFilterImpl.h). They differ only in these constants:
//
// | class                    | caption                  | field | property       | command |
// | CKVBSubjectFilter        | "Subject Filter"         | 0     | Subject        | 0x2000  |
// | CKVBEmailFilter          | "Sender Email Filter"    | 2     | SenderEmail    | 0x2002  |
// | CKVBSenderNameFilter     | "Sender Name Filter"     | 3     | SenderName     | 0x2001  |
// | CKVBRecipientEmailFilter | "Recipient Email Filter" | 4     | RecipientEmail | 0x2005  |
// | CKVBRecipientNameFilter  | "Recipient Name Filter"  | 5     | RecipientName  | 0x2004  |
//
// The caption is also RenderTitle; the listed name (the registry value under "Filters", also
// InternalScriptName and the help page) is the property followed by "Filter". Only the sender name
// and the two recipient filters get the "Programmable" key.
#pragma once

#include "filters/LineFilterImpl.h"
#include "framework/layers/CommandIds.h"

inline constexpr CLSID CLSID_KVBSubjectFilter = MakeGuid("57275782-C19E-4457-AC96-944563CD7045");
inline constexpr CLSID CLSID_KVBEmailFilter = MakeGuid("42C8B9E4-00B7-4C20-A25F-9DEFAF47704B");
inline constexpr CLSID CLSID_KVBSenderNameFilter = MakeGuid("454A9CBA-03FC-484A-89B6-3EE663B0DDC8");
inline constexpr CLSID CLSID_KVBRecipientEmailFilter = MakeGuid("BD2CF82D-AA48-4F5A-B460-77DC82016C7A");
inline constexpr CLSID CLSID_KVBRecipientNameFilter = MakeGuid("DEF523BE-6389-494F-86E8-5960AD2FACD6");

inline constexpr KVBComponentRegistration KVBSubjectFilterRegistration{"Components.KVBSubjectFilter.1",
                                                                       "Components.KVBSubjectFilter",
                                                                       "KVBSubjectFilter Class",
                                                                       KVBCategoryFilters,
                                                                       "SubjectFilter",
                                                                       false};
inline constexpr KVBComponentRegistration KVBEmailFilterRegistration{
    "Components.KVBEmailFilter.1", "Components.KVBEmailFilter",
    "KVBEmailFilter Class",        KVBCategoryFilters,
    "SenderEmailFilter",           false};
inline constexpr KVBComponentRegistration KVBSenderNameFilterRegistration{"Components.KVBSenderNameFilter.1",
                                                                          "Components.KVBSenderNameFilter",
                                                                          "KVBSenderNameFilter Class",
                                                                          KVBCategoryFilters,
                                                                          "SenderNameFilter",
                                                                          true};
inline constexpr KVBComponentRegistration KVBRecipientEmailFilterRegistration{
    "Components.KVBRecipientEmailFilter.1",
    "Components.KVBRecipientEmailFilter",
    "KVBRecipientEmailFilter Class",
    KVBCategoryFilters,
    "RecipientEmailFilter",
    true};
inline constexpr KVBComponentRegistration KVBRecipientNameFilterRegistration{
    "Components.KVBRecipientNameFilter.1",
    "Components.KVBRecipientNameFilter",
    "KVBRecipientNameFilter Class",
    KVBCategoryFilters,
    "RecipientNameFilter",
    true};

class CKVBSubjectFilter final
    : public CKVBLineFilterImpl<CKVBSubjectFilter, CLSID_KVBSubjectFilter,
                                KVBCommandId(KVBCommandGroup::Filters, 0), KVBSubjectFilterRegistration> {
public:
    static constexpr const char* caption = "Subject Filter";
    static constexpr const char* helpPage = "SubjectFilter";
    static constexpr LONG fieldNumber = 0;
    static constexpr const char* field = "Subject";
};

class CKVBEmailFilter final
    : public CKVBLineFilterImpl<CKVBEmailFilter, CLSID_KVBEmailFilter,
                                KVBCommandId(KVBCommandGroup::Filters, 2), KVBEmailFilterRegistration> {
public:
    static constexpr const char* caption = "Sender Email Filter";
    static constexpr const char* helpPage = "SenderEmailFilter";
    static constexpr LONG fieldNumber = 2;
    static constexpr const char* field = "SenderEmail";
};

class CKVBSenderNameFilter final
    : public CKVBLineFilterImpl<CKVBSenderNameFilter, CLSID_KVBSenderNameFilter,
                                KVBCommandId(KVBCommandGroup::Filters, 1), KVBSenderNameFilterRegistration> {
public:
    static constexpr const char* caption = "Sender Name Filter";
    static constexpr const char* helpPage = "SenderNameFilter";
    static constexpr LONG fieldNumber = 3;
    static constexpr const char* field = "SenderName";
};

class CKVBRecipientEmailFilter final
    : public CKVBLineFilterImpl<CKVBRecipientEmailFilter, CLSID_KVBRecipientEmailFilter,
                                KVBCommandId(KVBCommandGroup::Filters, 5),
                                KVBRecipientEmailFilterRegistration> {
public:
    static constexpr const char* caption = "Recipient Email Filter";
    static constexpr const char* helpPage = "RecipientEmailFilter";
    static constexpr LONG fieldNumber = 4;
    static constexpr const char* field = "RecipientEmail";
};

class CKVBRecipientNameFilter final
    : public CKVBLineFilterImpl<CKVBRecipientNameFilter, CLSID_KVBRecipientNameFilter,
                                KVBCommandId(KVBCommandGroup::Filters, 4),
                                KVBRecipientNameFilterRegistration> {
public:
    static constexpr const char* caption = "Recipient Name Filter";
    static constexpr const char* helpPage = "RecipientNameFilter";
    static constexpr LONG fieldNumber = 5;
    static constexpr const char* field = "RecipientName";
};
