// The request the HTTP download engine sends for one address: its form parameters encoded as a query
// ("a=x+y&b=1%262"), appended to the address of a GET or sent as the body of a POST.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Form parameters in their order: a name put twice keeps its first place and takes the later value.
class KVBHTTPParameters {
public:
    void Put(const std::string& name, const std::string& value);
    const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// Letters, digits and ! ' ( ) * - . / : _ ~ as they are, a blank as "+", every other byte as "%"
// and two lower-case hex digits.
std::string KVBHTTPFormEncode(std::string_view text);
// "name=value" pairs, each side encoded, joined by "&"; empty without parameters.
std::string KVBHTTPQuery(const KVBHTTPParameters& parameters);
// The address of a GET: the query after "?", or after "&" when the address has a "?" already.
std::string KVBHTTPAddressWithQuery(const std::string& address, const std::string& query);
