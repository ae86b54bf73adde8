// The pages of the five line filters: CKVBLineFilterConfigDialog with the "Regular Expression Options"
// button, each with its own dialog and control ids, help topic and control help table. The Subject
// page's edit takes its help from dialog 239, which holds a control of the same id.
#pragma once

#include "filters/DialogWith1Regexp.h"
#include "filters/LineFilterConfigDialog.h"

// The dialog number goes into the help ids of the page's controls: label 296 of dialog 252 gives
// 0x80000000 + (252 << 16) + 296 = 0x80FC0128.
inline constexpr int IDD_KVB_SUBJECT_FILTER = 252;
inline constexpr int IDC_KVB_SUBJECT_FILTER_LABEL = 296;
// Stands outside the run 290 to 297 that the other ids of the Subject, e-mail and sender name
// pages fill, because it is the id of a control in dialog 239.
inline constexpr int IDC_KVB_SUBJECT_FILTER_TEXT = 266;
inline constexpr int IDC_KVB_SUBJECT_FILTER_WHOLE_STRING = 297;

// Control ids must differ within one page, also from the shared boxes 207, 215 and 216, since
// controls are looked up by id.
inline constexpr int IDD_KVB_EMAIL_FILTER = 251;
inline constexpr int IDC_KVB_EMAIL_FILTER_LABEL = 293;
inline constexpr int IDC_KVB_EMAIL_FILTER_TEXT = 294;
inline constexpr int IDC_KVB_EMAIL_FILTER_WHOLE_STRING = 295;

inline constexpr int IDD_KVB_SENDER_NAME_FILTER = 250;
inline constexpr int IDC_KVB_SENDER_NAME_FILTER_LABEL = 290;
inline constexpr int IDC_KVB_SENDER_NAME_FILTER_TEXT = 291;
inline constexpr int IDC_KVB_SENDER_NAME_FILTER_WHOLE_STRING = 292;

// The two recipient pages share the run 303 to 308, three ids each in the order label, text, whole
// string.
inline constexpr int IDD_KVB_RECIPIENT_EMAIL_FILTER = 253;
inline constexpr int IDC_KVB_RECIPIENT_EMAIL_FILTER_LABEL = 303;
inline constexpr int IDC_KVB_RECIPIENT_EMAIL_FILTER_TEXT = 304;
inline constexpr int IDC_KVB_RECIPIENT_EMAIL_FILTER_WHOLE_STRING = 305;

inline constexpr int IDD_KVB_RECIPIENT_NAME_FILTER = 254;
inline constexpr int IDC_KVB_RECIPIENT_NAME_FILTER_LABEL = 306;
inline constexpr int IDC_KVB_RECIPIENT_NAME_FILTER_TEXT = 307;
inline constexpr int IDC_KVB_RECIPIENT_NAME_FILTER_WHOLE_STRING = 308;

// The class passes itself to both templates. CKVBLineFilterConfigDialog reads kLabelId from it,
// while the edit and "Whole String" ids travel as template arguments. KVBConfigureLineFilter
// creates the page with no arguments and hands its regexpFlags to the sheet.
class CKVBSubjectFilterConfigDialog final
    : public CKVBDialogWith1Regexp<
          CKVBSubjectFilterConfigDialog,
          CKVBLineFilterConfigDialog<CKVBSubjectFilterConfigDialog, IDC_KVB_SUBJECT_FILTER_TEXT,
                                     IDC_KVB_SUBJECT_FILTER_WHOLE_STRING>,
          IDI_KVB_LINE_FILTER> {
public:
    // Must stay public: the base template reads it as Page::kLabelId and is no friend of this
    // class.
    static constexpr int kLabelId = IDC_KVB_SUBJECT_FILTER_LABEL;

    const DWORD* GetHelpIdMap() override {
        // The edit's help id is built from 239 instead of 252: 0x80000000 + (239 << 16) + 266 =
        // 0x80EF010A. The label and "Whole String" keep dialog 252.
        return KVBLineFilterHelpIds<IDD_KVB_SUBJECT_FILTER, IDC_KVB_SUBJECT_FILTER_LABEL,
                                    IDC_KVB_SUBJECT_FILTER_TEXT, 239, IDC_KVB_SUBJECT_FILTER_WHOLE_STRING>();
    }
    const char* GetHelpPage() override { return "html/SubjectFilter.htm"; }
};

// The sender's e-mail address page, as its help topic shows; the recipient's address has a page of
// its own below.
class CKVBEmailFilterConfigDialog final
    : public CKVBDialogWith1Regexp<
          CKVBEmailFilterConfigDialog,
          CKVBLineFilterConfigDialog<CKVBEmailFilterConfigDialog, IDC_KVB_EMAIL_FILTER_TEXT,
                                     IDC_KVB_EMAIL_FILTER_WHOLE_STRING>,
          IDI_KVB_LINE_FILTER> {
public:
    static constexpr int kLabelId = IDC_KVB_EMAIL_FILTER_LABEL;

    const DWORD* GetHelpIdMap() override {
        // Dialog 251 is passed twice, as the page's dialog and as the source of the edit's help,
        // so edit 294 gets 0x80FB0126.
        return KVBLineFilterHelpIds<IDD_KVB_EMAIL_FILTER, IDC_KVB_EMAIL_FILTER_LABEL,
                                    IDC_KVB_EMAIL_FILTER_TEXT, IDD_KVB_EMAIL_FILTER,
                                    IDC_KVB_EMAIL_FILTER_WHOLE_STRING>();
    }
    const char* GetHelpPage() override { return "html/SenderEmailFilter.htm"; }
};

// Differs from the other line-filter pages in ids and help topic alone; the behaviour of the boxes
// comes from CKVBLineFilterPage.
class CKVBSenderNameFilterConfigDialog final
    : public CKVBDialogWith1Regexp<
          CKVBSenderNameFilterConfigDialog,
          CKVBLineFilterConfigDialog<CKVBSenderNameFilterConfigDialog, IDC_KVB_SENDER_NAME_FILTER_TEXT,
                                     IDC_KVB_SENDER_NAME_FILTER_WHOLE_STRING>,
          IDI_KVB_LINE_FILTER> {
public:
    static constexpr int kLabelId = IDC_KVB_SENDER_NAME_FILTER_LABEL;

    const DWORD* GetHelpIdMap() override {
        // Each set of template arguments has its own static table, so the returned pointer stays
        // valid after the page is gone and must not be freed.
        return KVBLineFilterHelpIds<IDD_KVB_SENDER_NAME_FILTER, IDC_KVB_SENDER_NAME_FILTER_LABEL,
                                    IDC_KVB_SENDER_NAME_FILTER_TEXT, IDD_KVB_SENDER_NAME_FILTER,
                                    IDC_KVB_SENDER_NAME_FILTER_WHOLE_STRING>();
    }
    const char* GetHelpPage() override { return "html/SenderNameFilter.htm"; }
};

// The edit and "Whole String" ids are both plain ints, so swapping them here would compile and
// bind the search text to the check box.
class CKVBRecipientEmailFilterConfigDialog final
    : public CKVBDialogWith1Regexp<CKVBRecipientEmailFilterConfigDialog,
                                   CKVBLineFilterConfigDialog<CKVBRecipientEmailFilterConfigDialog,
                                                              IDC_KVB_RECIPIENT_EMAIL_FILTER_TEXT,
                                                              IDC_KVB_RECIPIENT_EMAIL_FILTER_WHOLE_STRING>,
                                   IDI_KVB_LINE_FILTER> {
public:
    static constexpr int kLabelId = IDC_KVB_RECIPIENT_EMAIL_FILTER_LABEL;

    const DWORD* GetHelpIdMap() override {
        // The argument order is dialog, label, edit, the edit's help dialog, "Whole String". Edit
        // 304 of dialog 253 gets 0x80FD0130.
        return KVBLineFilterHelpIds<IDD_KVB_RECIPIENT_EMAIL_FILTER, IDC_KVB_RECIPIENT_EMAIL_FILTER_LABEL,
                                    IDC_KVB_RECIPIENT_EMAIL_FILTER_TEXT, IDD_KVB_RECIPIENT_EMAIL_FILTER,
                                    IDC_KVB_RECIPIENT_EMAIL_FILTER_WHOLE_STRING>();
    }
    const char* GetHelpPage() override { return "html/RecipientEmailFilter.htm"; }
};

class CKVBRecipientNameFilterConfigDialog final
    : public CKVBDialogWith1Regexp<
          CKVBRecipientNameFilterConfigDialog,
          CKVBLineFilterConfigDialog<CKVBRecipientNameFilterConfigDialog, IDC_KVB_RECIPIENT_NAME_FILTER_TEXT,
                                     IDC_KVB_RECIPIENT_NAME_FILTER_WHOLE_STRING>,
          IDI_KVB_LINE_FILTER> {
public:
    // Reaches CreateControls through the base constructor and becomes the id of the "Contains"
    // label, which the help table below must name too.
    static constexpr int kLabelId = IDC_KVB_RECIPIENT_NAME_FILTER_LABEL;

    const DWORD* GetHelpIdMap() override {
        // "Whole String" 308 of dialog 254 gets 0x80FE0134, while "Match Case" 207 gets 0x80C900CF
        // from dialog 201, as on the other pages.
        return KVBLineFilterHelpIds<IDD_KVB_RECIPIENT_NAME_FILTER, IDC_KVB_RECIPIENT_NAME_FILTER_LABEL,
                                    IDC_KVB_RECIPIENT_NAME_FILTER_TEXT, IDD_KVB_RECIPIENT_NAME_FILTER,
                                    IDC_KVB_RECIPIENT_NAME_FILTER_WHOLE_STRING>();
    }
    const char* GetHelpPage() override { return "html/RecipientNameFilter.htm"; }
};
