// Rule sets as component text for the benchmarks that run one processing component in `velmora run`.
#pragma once

#include <string>
#include <string_view>

namespace vlm::bench {

// One rule, "Rule1", without filters; its processing holds components, the component text of each one after
// the other.
inline std::string ProcessingRuleSetText(std::string_view title, std::string_view components) {
    std::string text = "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n"
                       "component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n{\r\n"
                       "ScriptName='Rule1'\r\nRenderTitle='";
    text += title;
    text += "'\r\nSubjectMark=''\r\nFlags=1\r\n"
            "component Components {A884DA3E-91C9-428E-BDF3-E0E43E029A5D}\r\n{\r\n"
            "component {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
            "RenderTitle='Processing'\r\nCategory=234882910\r\n"
            "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n";
    text += components;
    text += "}\r\n}\r\n}\r\n}\r\n}\r\n";
    return text;
}

// An HTTP Reader component, "HTTPReader1"; properties are the lines of its custom properties, each ending
// in "\r\n" (Timeout, URLCount, ...).
inline std::string HTTPReaderComponentText(std::string_view properties) {
    std::string text = "component {9ED6ACF6-C5B6-4F00-9713-59C66DE6FA9A}\r\n{\r\n"
                       "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\n"
                       "RenderTitle='Fetch pages'\r\nScriptName='HTTPReader1'\r\nCategory=4\r\nSafe=1\r\n"
                       "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n";
    text += properties;
    text += "}\r\n}\r\nCustomString=''\r\n}\r\n";
    return text;
}

} // namespace vlm::bench
