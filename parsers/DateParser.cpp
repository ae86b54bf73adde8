/*
 * Reads a date from text or the clock and writes it, reformatted, into a script variable.
 * GenerateScript prepares state that Parse depends on, the placeholder variables and the parser's
 * locale, so it has to run first. Parse picks a reader by source kind; a text reading goes through
 * TakeReading, which turns the parser's fields into a SYSTEMTIME and notes the zone, and
 * FormatResult writes the time with that zone. parser_ holds the fields of the latest layout
 * tried, and readZone_ belongs to the current Parse. A date that cannot be read or written gives
 * the result 0 with S_OK.
 */
#include "parsers/DateParser.h"

#include "framework/host/DebugOutput.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/ParserText.h"
#include "framework/layers/SourceCall.h"
#include "framework/layers/VariableGroupMoves.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ScriptIdentifier.h"
#include "parsers/DateParserSettings.h"
#include "parsers/DateTimeFormat.h"
#include "parsers/ParseFragment.h"
#include "platform/win32/TimeZone.h"

using vlm::date_parser::kSourceCustom;
using vlm::date_parser::kSourceMessageDate;
using vlm::date_parser::kSourceSystemDate;
using vlm::date_parser::Number;
using vlm::date_parser::PropertiesOf;
using vlm::date_parser::Text;

namespace {

constexpr LCID kEnglishUnitedStates = 1033;

// ReadMessageDate stops at the first layout that fits, so the order decides how a text is read
// that fits several. The check for afternoon and 12 AM texts there counts on these layouts holding
// no designator.
constexpr const char* kLayouts[] = {
    "ddd, d MMM HH:mm:ss yyyy zz (ZZ)",
    "ddd, d MMM yyyy HH:mm:ss zz (ZZ)",
    "ddd MMM d HH:mm:ss yyyy",
    "dd MMM yy HH:mm",
    "dd MMM yyyy HH:mm:ss",
    "dd.MM.yy HH:mm",
    "ddd d MMM yy HH:mm",
    "ddd MMM d HH:mm yy",
    "ddd, dd MMM yyyy HH:mm:ss",
    "ddd, MMM dd HH:mm yyyy",
    "MMM d HH:mm:ss yy",
    "MMM dd HH:mm:ss yyyy",
    "ddd MMM d HH:mm:ss ZZ yyyy",
    "dd MMM yy HHmm ZZ",
    "dddd, dd MMMM HH:mm:ss zz",
    "ddd, dd, MMM yyyy HH:mm:ss",
    "ddd, d, MMM HH:mm:ss yyyy zz (ZZ)",
    "ddd, d, MMM yyyy HH:mm:ss zz (ZZ)",
    "dddd, dd, MMMM HH:mm:ss zz",
    "ddd, dd, MMM yyyy HH:mm:ss zz",
};

// A field at -1 counts as not read. Seconds are not asked for, because layouts such as "dd MMM yy
// HH:mm" have none.
bool ReadsDateAndTime(const CKVBDateTimeParser::Fields& fields) {
    return fields.year != -1 && fields.month != -1 && fields.day != -1 && fields.hour != -1 &&
           fields.minute != -1;
}

} // namespace

std::span<const char* const> KVBMessageDateLayouts() {
    return kLayouts;
}

HRESULT CKVBDateParser::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Date Parser", "DateParser", KVBCategoryParsers, 1, 0);
}

std::string CKVBDateParser::Fragment(std::string_view scriptName, bool safe, LONG source,
                                     std::string_view sourceName, std::string_view name) {
    // The parts built here open the call's argument list and leave the bracket open for
    // KVBParseFragment to continue. For source 2 with the name MyDate the part is "(MyDate.value";
    // a name that is not an identifier must not reach the script text and gets the empty source
    // instead.
    std::string sourcePart;
    if (source == kSourceMessageDate)
        sourcePart = "(message.Header(\"Date\")";
    else if (source == kSourceCustom && KVBIsScriptIdentifier(sourceName))
        sourcePart = "(" + std::string(sourceName) + ".value";
    else if (source == kSourceCustom)
        sourcePart = vlm::kEmptySourcePart;
    else
        sourcePart = "(\"Date\"";
    return KVBParseFragment(scriptName, safe, sourcePart, name);
}

HRESULT CKVBDateParser::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall({u"DateParser", IKVBParser::iid}, [&] {
        if (!engine)
            return E_POINTER;
        IKVBComponent* descriptor = Descriptor();
        vlm::Bstr scriptName;
        LONG safe = 0;
        if (descriptor) {
            descriptor->get_ScriptName(scriptName.ReleaseAndGetAddressOf());
            descriptor->get_Safe(&safe);
        }
        const ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
        const std::string sourceFormat = Text(properties.Get(), "SourceFormat");
        const std::string resultFormat = Text(properties.Get(), "ResultFormat");
        LCID locale = static_cast<LCID>(Number(properties.Get(), "SourceLCID"));

        // Starts the list afresh, so that placeholders of an earlier format do not linger. Parse
        // expands its formats from this list.
        variables_.RemoveAll();
        KVBCollectVariables(sourceFormat.c_str(), variables_);
        KVBCollectVariables(resultFormat.c_str(), variables_);
        KVBDeclareTreeVariables(engine, scriptName.Get(), variables_);

        // Message dates and the two presets are read with English names whatever SourceLCID says;
        // a custom variable with another format keeps its own locale.
        if (source_ == kSourceMessageDate || source_ == kSourceSystemDate ||
            (source_ == kSourceCustom &&
             (sourceFormat == kKVBMessageDateFormat || sourceFormat == kKVBRegNowDateFormat)))
            locale = kEnglishUnitedStates;
        const std::string name = vlm::WideToAnsi(name_.View());
        const std::string fragment = Fragment(vlm::WideToAnsi(scriptName.View()), safe != 0, source_,
                                              vlm::WideToAnsi(sourceName_.View()), name);
        engine->put_Code(KVBBstrText(fragment).Get());
        if (KVBIsScriptIdentifier(name))
            engine->put_Variable(KVBBstrText(name + " new Object").Get());
        RegisterScriptItem(engine);
        // Parse does not set the locale again, so the value set here holds for the calls that
        // follow.
        parser_.SetLocale(locale);
        return S_OK;
    });
}
HRESULT CKVBDateParser::Parse(BSTR text, IDispatch* variable, LONG* result) {
    // Cleared before the guarded part, so a failure inside it leaves 0 behind.
    if (result)
        *result = 0;
    return vlm::InterfaceCall({u"DateParser", IKVBParser::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        const ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
        // Trace checks for a debugger itself; the check here spares fetching the descriptor's
        // texts.
        if (Debugger()) {
            Trace("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
            Trace("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
        }
        // The low 16 bits decide: 1 and -1 turn the adjustment on, 65536 leaves it off.
        const bool adjust = (Number(properties.Get(), "CheckLocale") & 0xFFFF) != 0;
        const std::string source = vlm::ParserSourceText(text);
        SYSTEMTIME time{};
        HRESULT reading = E_FAIL;
        // A zone left from an earlier call would otherwise be written beside the system time,
        // which sets none.
        readZone_.reset();
        if (source_ == kSourceMessageDate) {
            Trace("Source Type", "Message Date");
            reading = ReadMessageDate(source, adjust, time);
        } else if (source_ == kSourceSystemDate) {
            Trace("Source Type", "System Date");
            GetLocalTime(&time);
            reading = S_OK;
        } else if (source_ == kSourceCustom) {
            Trace("Source Type", "Custom Variable");
            const std::string format = Text(properties.Get(), "SourceFormat");
            // The message date preset is not used as a single picture here but stands for the
            // whole list of layouts.
            reading = format == kKVBMessageDateFormat
                          ? ReadMessageDate(source, adjust, time)
                          : ReadCustomDate(properties.Get(), format, source, adjust, time);
        }
        const std::optional<std::string> formatted =
            SUCCEEDED(reading) ? FormatResult(properties.Get(), time) : std::nullopt;
        if (!formatted) {
            Trace("Status", "Failed");
            return S_OK;
        }
        const std::string& written = *formatted;
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(written)));
        PutVariableValueEx(variable, value.Get());
        Trace("Setup variable", vlm::WideToAnsi(name_.View()));
        Trace("Variable data", written);
        Trace("Status", "Succeeded");
        if (result)
            *result = 1;
        return S_OK;
    });
}

HRESULT CKVBDateParser::ReadMessageDate(const std::string& text, bool adjust, SYSTEMTIME& time) {
    HRESULT reading = E_FAIL;
    // No layout reads a designator, so any layout that read this text would give an afternoon hour, or
    // 12 AM, 12 hours off. The whole text is looked at: the zone reader passes over "PM" as a zone name
    // it does not know, leaving nothing of it after the layout.
    using Parser = CKVBDateTimeParser;
    // AM matters for hour 12 alone: "9:30 AM" reads right as 9:30, but "12:30 AM" means 0:30, so a
    // reading of 12 is refused below.
    const bool morning = parser_.HoldsDesignator(text, Parser::Morning);
    if (!text.empty() && !parser_.HoldsDesignator(text, Parser::Afternoon)) {
        for (const char* layout : kLayouts) {
            reading = parser_.Parse(text.c_str(), layout);
            // A layout that ran past the end of a shorter text read only part of it, out of place.
            if (SUCCEEDED(reading) &&
                (!ReadsDateAndTime(parser_.Result()) || (morning && parser_.Result().hour == 12)))
                reading = E_FAIL;
            // Done inside the loop, so fields that form no valid time send the search on to the
            // next layout.
            if (SUCCEEDED(reading))
                reading = TakeReading(adjust, time);
            if (SUCCEEDED(reading)) {
                Trace("Source Format", layout);
                break;
            }
        }
    }
    KVBWriteDebugLogLines(Debugger(), "Source", text.c_str(), nullptr);
    return reading;
}

HRESULT CKVBDateParser::ReadCustomDate(IKVBPropertyArray* properties, const std::string& format,
                                       const std::string& text, bool adjust, SYSTEMTIME& time) {
    HRESULT reading = E_FAIL;
    if (!text.empty()) {
        LCID locale = static_cast<LCID>(Number(properties, "SourceLCID"));
        std::string date, timePicture, combined;
        // A single SourceFormat wins over the pair and has its placeholders replaced first; the
        // pair is used as stored.
        if (!format.empty())
            KVBResolveDateFormat(Expanded(format), "", locale, date, timePicture, combined);
        else
            KVBResolveDateFormat(Text(properties, "SourceDateFormat"), Text(properties, "SourceTimeFormat"),
                                 locale, date, timePicture, combined);
        // A combined picture is taken whole; otherwise date "dd.MM.yy" and time "HH:mm" join to
        // "dd.MM.yy HH:mm", and a missing time adds no trailing space.
        std::string layout = combined;
        if (layout.empty()) {
            layout = date;
            if (!timePicture.empty())
                layout += " " + timePicture;
        }
        Trace("Source Format", layout);
        reading = ReadWithLayout(text, layout.c_str(), adjust, time);
    }
    KVBWriteDebugLogLines(Debugger(), "Source", text.c_str(), nullptr);
    return reading;
}

// Tries one layout without the minimum of fields that ReadMessageDate demands, so whether a
// partial reading counts is left to ToSystemTime.
HRESULT CKVBDateParser::ReadWithLayout(const std::string& text, const char* layout, bool adjust,
                                       SYSTEMTIME& time) {
    const HRESULT hr = parser_.Parse(text.c_str(), layout);
    return FAILED(hr) ? hr : TakeReading(adjust, time);
}

HRESULT CKVBDateParser::TakeReading(bool adjust, SYSTEMTIME& time) {
    // A time that cannot be moved stays as read, and so its zone is the one read.
    const bool moved = adjust && parser_.AdjustToLocalTime() == S_OK;
    // ReadMessageDate may come here several times in one Parse, so the zone of a rejected layout
    // has to go before the next is judged.
    readZone_.reset();
    if (!moved && !parser_.ZoneText().empty())
        readZone_ = KVBDateZone{parser_.Result().zone, parser_.ZoneText()};
    return parser_.ToSystemTime(&time);
}

std::optional<std::string> CKVBDateParser::FormatResult(IKVBPropertyArray* properties,
                                                        const SYSTEMTIME& time) {
    const LCID locale = static_cast<LCID>(Number(properties, "ResultLCID"));
    const std::string format = Text(properties, "ResultFormat");
    // Null when no zone was kept, which selects the machine's zone.
    const KVBDateZone* zone = readZone_ ? &*readZone_ : nullptr;
    std::string date, timePicture;
    std::optional<std::string> text;
    if (!format.empty()) {
        date = Expanded(format);
        text = KVBTryFormatDateTime(date, "", time, locale, zone);
    } else {
        date = Text(properties, "ResultDateFormat");
        timePicture = Text(properties, "ResultTimeFormat");
        text = KVBTryFormatDateTime(date, timePicture, time, locale, zone);
    }
    // date and timePicture hold what was really tried, so the trace shows a ResultFormat with its
    // placeholders already replaced. The space appears when both parts have text.
    if (!text)
        Trace("Error in result format", date + (date.empty() || timePicture.empty() ? "" : " ") +
                                            timePicture + " (locale " + std::to_string(locale) + ")");
    return text;
}

std::string CKVBDateParser::Expanded(const std::string& text) {
    CKVBTextBuffer<4096> expanded;
    // Uses the list GenerateScript filled, so a placeholder is known here if it stood in a format
    // at that time.
    KVBExpandVariables(text.c_str(), variables_, expanded);
    return std::string(expanded.Data(), static_cast<std::size_t>(expanded.Length()));
}

void CKVBDateParser::Trace(std::string_view caption, std::string_view value) {
    IKVBDebugger* debugger = Debugger();
    if (!debugger)
        return;
    std::string line(caption);
    line += ": ";
    line += value;
    debugger->WriteLog(KVBBstrText(line).Get(), kKVBLogPlain, nullptr);
}
