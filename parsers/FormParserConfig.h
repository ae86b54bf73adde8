// CKVBFormParserConfig: the "General" page of the Form Parser (dialog 1113): its picture alone. It
// exchanges nothing, so its sheet changes no setting.
#pragma once

#include "framework/ui/PropertyPage.h"

inline constexpr int IDD_KVB_FORM_PARSER = 1113;
// The filters' picture, which the page shows.
inline constexpr int IDI_KVB_FORM_PARSER_PAGE = 219;

class CKVBFormParserConfig final : public CKVBPropertyPage {
public:
    CKVBFormParserConfig() : CKVBPropertyPage("General") {}

    const char* GetHelpPage() override { return "html/FormParser.htm"; }

protected:
    void CreateControls(QWidget* window) override;
};
