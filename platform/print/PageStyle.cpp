/*
 * Turns a page setup and the texts for its header and footer into a style element, and places that
 * element in an HTML document. TranslateHeaderFooter walks the codes and collects up to three
 * BoxContent parts, whose finished values become the content of the margin boxes; PageSetupStyle
 * joins them with the margins and the background rule. DocumentTitle takes the title text out of
 * the HTML, and WithPageStyle inserts the finished element. The functions share no state beyond
 * their arguments.
 */
#include "platform/print/PageStyle.h"
#include "platform/win32/AsciiCase.h"

#include <cstdio>
#include <strings.h>
#include <vector>

namespace vlm::print {
namespace {

// A CSS string holding text: quotes, backslashes and "<" (which could close the style element) as
// escapes, control characters as blanks.
std::string CssString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (c == '<')
            out += "\\3C ";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            out += ' ';
        else
            out += c;
    }
    return out + "\"";
}

// Collects one box's content: literal text joined into strings, counters between them.
class BoxContent {
public:
    void Text(std::string_view text) { pending_ += text; }
    // Pending text goes out first so that it keeps its place before the counter: "Page &p" gives
    // "Page " counter(page).
    void Counter(const char* name) {
        Flush();
        Append(std::string("counter(") + name + ")");
    }
    // Moves the value out, so it is to be called once, after the last Text or Counter.
    std::string Finish() {
        Flush();
        return std::move(value_);
    }

private:
    // Neighbouring pieces gather in pending_ and come out as one CSS string. With nothing pending
    // nothing is added, so an unused box stays an empty value, which AppendBox skips.
    void Flush() {
        if (!pending_.empty())
            Append(CssString(pending_));
        pending_.clear();
    }
    void Append(const std::string& part) {
        if (!value_.empty())
            value_ += ' ';
        value_ += part;
    }
    std::string pending_;
    std::string value_;
};

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) {
    // The sum on the left avoids an unsigned subtraction that would wrap when text is shorter than
    // what.
    for (std::size_t at = from; at + what.size() <= text.size(); ++at)
        if (vlm::StartsWithNoCase(text.substr(at), what))
            return at;
    return std::string_view::npos;
}

std::string Inches(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4fin", value);
    return text;
}

void AppendBox(std::string& css, const char* box, const std::string& content, const std::string& font) {
    if (content.empty())
        return;
    css += " @" + std::string(box) + " { content: " + content + ";";
    if (!font.empty())
        css += " " + font;
    css += " }";
}

} // namespace

MarginBoxContents TranslateHeaderFooter(std::string_view codes, const HeaderFooterTexts& texts) {
    std::vector<BoxContent> parts(1);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Taken anew for each character, because emplace_back can move the parts and leave an
        // older reference dangling.
        BoxContent& box = parts.back();
        // A "&" at the very end has no code after it and is printed as itself.
        if (codes[i] != '&' || i + 1 == codes.size()) {
            box.Text(codes.substr(i, 1));
            continue;
        }
        const char code = codes[++i];
        switch (code) {
        case 'w':
            box.Text(texts.title);
            break;
        case 'u':
            box.Text(texts.address);
            break;
        case 'd':
            box.Text(texts.shortDate);
            break;
        case 'D':
            box.Text(texts.longDate);
            break;
        case 't':
            box.Text(texts.time);
            break;
        case 'T':
            box.Text(texts.time24);
            break;
        case 'p':
            box.Counter("page");
            break;
        case 'P':
            box.Counter("pages");
            break;
        case '&':
            box.Text("&");
            break;
        case 'b':
            if (parts.size() < 3)
                parts.emplace_back();
            break;
        default:
            // i already stands on the code, so the two characters from i - 1 are the "&" and that
            // code.
            box.Text(codes.substr(i - 1, 2));
            break;
        }
    }
    // The place of a part depends on how many there are, so it is settled only after the last
    // code: the second part is the right box of two but the centre box of three.
    MarginBoxContents boxes;
    boxes.left = parts[0].Finish();
    if (parts.size() == 2)
        boxes.right = parts[1].Finish();
    if (parts.size() == 3) {
        boxes.center = parts[1].Finish();
        boxes.right = parts[2].Finish();
    }
    return boxes;
}

std::string PageSetupStyle(const PageSetup& setup, const HeaderFooterTexts& texts) {
    const MarginBoxContents header = TranslateHeaderFooter(setup.header, texts);
    const MarginBoxContents footer = TranslateHeaderFooter(setup.footer, texts);
    // The CSS shorthand takes top, right, bottom, left, which is not the order of the fields in
    // PageSetup.
    std::string css = "@page { margin: " + Inches(setup.marginTop) + " " + Inches(setup.marginRight) + " " +
                      Inches(setup.marginBottom) + " " + Inches(setup.marginLeft) + ";";
    AppendBox(css, "top-left", header.left, setup.font);
    AppendBox(css, "top-center", header.center, setup.font);
    AppendBox(css, "top-right", header.right, setup.font);
    AppendBox(css, "bottom-left", footer.left, setup.font);
    AppendBox(css, "bottom-center", footer.center, setup.font);
    AppendBox(css, "bottom-right", footer.right, setup.font);
    css += " }\n";
    // Chromium prints backgrounds whatever print-color-adjust says, so "no" takes them away.
    if (setup.printBackground)
        css += "* { -webkit-print-color-adjust: exact !important; print-color-adjust: exact !important; }\n";
    else
        css += "*, *::before, *::after { background-color: transparent !important; background-image: none "
               "!important; }\n";
    return "<style>" + css + "</style>";
}

std::string DocumentTitle(std::string_view html) {
    std::size_t open = 0;
    while ((open = FindNoCase(html, "<title", open)) != std::string_view::npos) {
        const std::size_t after = open + 6;
        // The tag name must end here, so "<titlex>" is passed over and the search goes on behind
        // it.
        if (after < html.size() && (html[after] == '>' || html[after] == ' ' || html[after] == '\t' ||
                                    html[after] == '\r' || html[after] == '\n'))
            break;
        open = after;
    }
    if (open == std::string_view::npos)
        return std::string();
    const std::size_t start = html.find('>', open);
    if (start == std::string_view::npos)
        return std::string();
    std::size_t end = FindNoCase(html, "</title", start);
    // A title that is never closed runs to the end of the document.
    if (end == std::string_view::npos)
        end = html.size();
    std::string title;
    bool blank = false;
    for (const char c : html.substr(start + 1, end - start - 1)) {
        // A blank is only noted here, once the title has text, and written before the next
        // character. Leading and trailing blanks therefore vanish: "  Order\n  17 " gives "Order
        // 17".
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !title.empty();
            continue;
        }
        if (blank)
            title += ' ';
        blank = false;
        title += c;
        if (title.size() >= kMaxHeaderTitleBytes)
            break;
    }
    return title;
}

std::string WithPageStyle(std::string_view html, std::string_view style) {
    std::size_t at = 0;
    // A byte order mark and blanks may stand before the declaration, so the look for it starts
    // behind them.
    if (html.substr(0, 3) == "\xEF\xBB\xBF")
        at = 3;
    while (at < html.size() && (html[at] == ' ' || html[at] == '\t' || html[at] == '\r' || html[at] == '\n'))
        ++at;
    std::size_t insert = 0;
    if (vlm::StartsWithNoCase(html.substr(at), "<!doctype")) {
        const std::size_t close = html.find('>', at);
        if (close != std::string_view::npos)
            insert = close + 1;
    }
    std::string out;
    out.reserve(html.size() + style.size());
    out.append(html.substr(0, insert)).append(style).append(html.substr(insert));
    return out;
}

} // namespace vlm::print
