// CKVBDateParser (coclass KVBDateParser, "Date Parser"): reads a date from the message's Date header
// (Source 0), the local time now (Source 1) or a script variable's text (Source 2, named by
// SourceName), optionally moves it into the machine's time zone, and writes it as text into its result
// variable (Name). Parse2 is not offered (E_NOTIMPL). The result's zone letters write the zone read
// when the time stays as written (not adjusted, no seconds, or a move that failed), else the machine's.
//
// Custom properties (created with these defaults when missing): SourceLCID 0, SourceFormat "",
// SourceDateFormat "", SourceTimeFormat "", ResultLCID 0, ResultFormat "", ResultDateFormat "",
// ResultTimeFormat "", CheckLocale 0 (non-zero low 16 bits: adjust to local time). A format is a preset
// name or a picture (DateTimeFormat.h); an empty SourceFormat or ResultFormat takes its date and time
// pair. SourceFormat and ResultFormat may hold placeholders "<%name%>".
//
// A message date is tried against twenty layouts in turn; the first that reads a year, month, day, hour
// and minute (and, adjusted, forms a date) wins, so a layout that runs past the end of a shorter text
// does not. A message date holding the afternoon designator ("PM") is read by none, since none reads a
// designator. A date no layout reads, an empty source text, a value that is not a date, or a result
// format the locale cannot apply (traced as "Error in result format") leaves the variable untouched with
// the result 0.
//
// Its call: DateParser1.Parse(message.Header("Date"),Result); ("Date" for Source 1, Var.value for
// Source 2). A Name or SourceName that is not a script identifier gives the call on the empty text.
// Other Source values read nothing and fail.
//
// With a debugger attached every Parse writes: RenderTitle, ScriptName, "Source Type", "Source Format"
// (the layout read), "Source" (the text; not for the system date), "Error in result format" when that
// fails, "Setup variable" and "Variable data" on success, and "Status".
//
// Apartment-threaded: no locking.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ParserImpl.h"
#include "framework/registration/Categories.h"
#include "parsers/DateTimeFormat.h"
#include "parsers/DateTimeParser.h"

#include <optional>
#include <span>
#include <string>

inline constexpr CLSID CLSID_KVBDateParser = MakeGuid("A6EDF410-DA9E-4846-9C80-CB524C2AB844");
inline constexpr int IDI_KVB_DATE_PARSER = 295;

inline constexpr KVBComponentRegistration KVBDateParserRegistration{
    "Components.KVBDateParser.1", "Components.KVBDateParser", "KVBDateParser Class", KVBCategoryParsers,
    "DateParser"};

// The layouts a message date is tried against, in order.
std::span<const char* const> KVBMessageDateLayouts();

class CKVBDateParser final
    : public CKVBParserImpl<CKVBDateParser, CLSID_KVBDateParser, IDI_KVB_DATE_PARSER,
                            KVBCommandId(KVBCommandGroup::Parsers, 3), KVBDateParserRegistration> {
public:
    static constexpr const char* helpPage = "DateParser";

    // RenderTitle "Date Parser", InternalScriptName "DateParser", Category 2, IsSafeable 1, Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);

    // Declares the placeholders of SourceFormat and ResultFormat and the result variable, writes the
    // call and registers the script item, then builds the month names of SourceLCID (1033 for the
    // message date, the system date and the two English presets). S_OK.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The "Date Parser" sheet (DateParserConfig.h). After OK: Name, Source, SourceName and the nine
    // custom properties take the page's values (the two names reduced to script identifiers, the
    // variable group following a renamed Name), *flags 1; otherwise nothing changes, *flags 0. A
    // source kind the page did not select keeps the stored Source.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    // *result 1 when the variable was written, else 0. S_OK.
    HRESULT Parse(BSTR text, IDispatch* variable, LONG* result) override;
    HRESULT Parse2(IDispatch*, IDispatch*, LONG*) override { return E_NOTIMPL; }

    static std::string Fragment(std::string_view scriptName, bool safe, LONG source,
                                std::string_view sourceName, std::string_view name);

private:
    HRESULT ReadMessageDate(const std::string& text, bool adjust, SYSTEMTIME& time);
    HRESULT ReadCustomDate(IKVBPropertyArray* properties, const std::string& format, const std::string& text,
                           bool adjust, SYSTEMTIME& time);
    HRESULT ReadWithLayout(const std::string& text, const char* layout, bool adjust, SYSTEMTIME& time);
    // The last parse's fields, moved to local time when adjust is set, as a time; readZone_ the zone
    // read when the time stays as written.
    HRESULT TakeReading(bool adjust, SYSTEMTIME& time);
    // The result text, its zone letters those of readZone_ when there is one; nothing, traced as "Error
    // in result format", when the locale cannot apply it.
    std::optional<std::string> FormatResult(IKVBPropertyArray* properties, const SYSTEMTIME& time);
    std::string Expanded(const std::string& text);
    void Trace(std::string_view caption, std::string_view value);

    CKVBDateTimeParser parser_;
    // None for a time moved into the machine's zone, the time now and a time read without a zone.
    std::optional<KVBDateZone> readZone_;
};
