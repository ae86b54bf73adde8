// A mail client's arbitrary command lines read by the broker's session over a store of a few fixed
// messages (the first byte picks how many); the rest is what the client sends, cut into lines at
// "\r\n" as the socket connector cuts them. Every command gets one answer, "+OK" or "-ERR" and a
// line end; a positive answer acts only on a message the line names by plain decimal numbers, one
// still live: STAT, LIST and UIDL give the live messages, DELE and RSET change only those, RETR and
// TOP read only those, and TOP's text is the header and the asked body lines, ended by its only end
// line. A line holding a lone CR or LF is refused and acts on nothing.
#include "connectors/BrokerFilterBase.h"
#include "connectors/BrokerTopCut.h"
#include "connectors/pop3/POP3Unstuffer.h"
#include "framework/text/BstrText.h"
#include "framework/text/POP3Words.h"
#include "fuzz/ConnectorStandIn.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ComError.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/SafeArray.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::array<std::string_view, 4> kTexts{
    "Subject: one\r\n\r\n.dot line\r\nbody\r\n",
    "Subject: two\r\nX: y\r\n\r\n",
    "From: a\r\n\r\nline\r\n.\r\n..\r\nend\r\n",
    "No-Empty-Line: x\r\n",
};
// The pieces a store hands TOP's text over in.
constexpr std::size_t kTopPieceBytes = 7;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The client's end: hands out its lines one per read, as the socket connector would, and files what
// the broker writes between two reads as the answer to the line read first.
class ClientStandIn final : public ConnectorStandInBase<ClientStandIn> {
public:
    std::string_view client;
    std::vector<std::string> lines;
    std::vector<std::string> answers{std::string()};

    HRESULT Close() override { return S_OK; }
    HRESULT ReadString(BSTR* data, LONG, BSTR terminator) override {
        Require(KVBAnsiText(terminator) == kLineEnd);
        const std::size_t end = client.find(kLineEnd);
        if (end == std::string_view::npos)
            throw vlm::ComError(E_FAIL, "SocketConnector::ReadString - Can't read data.");
        std::string line(client.substr(0, end));
        client.remove_prefix(end + kLineEnd.size());
        // NULs come as blanks from the real connector.
        std::replace(line.begin(), line.end(), '\0', ' ');
        *data = line.empty() ? nullptr : KVBBstrText(line).Detach();
        lines.push_back(std::move(line));
        answers.emplace_back();
        return S_OK;
    }
    HRESULT WriteString(BSTR text) override {
        answers.back() += KVBAnsiText(text);
        return S_OK;
    }
    HRESULT WriteData(VARIANT data) override {
        Require(data.vt == (VT_ARRAY | VT_UI1));
        LONG lower = 0;
        LONG upper = -1;
        SafeArrayGetLBound(data.parray, 1, &lower);
        SafeArrayGetUBound(data.parray, 1, &upper);
        void* bytes = nullptr;
        Require(SUCCEEDED(SafeArrayAccessData(data.parray, &bytes)));
        // The last element is the terminating NUL.
        const std::size_t size = upper >= lower ? static_cast<std::size_t>(upper - lower) : 0;
        answers.back().append(static_cast<const char*>(bytes), size);
        SafeArrayUnaccessData(data.parray);
        return S_OK;
    }
};

// The store: the fixed texts, served only for a live message.
class Store final : public CKVBBrokerFilterBase {
public:
    Store() : CKVBBrokerFilterBase("Fuzz Broker") {}

    void Start(ClientStandIn* connector, std::size_t count) {
        client = connector;
        AdoptSession(connector, nullptr, nullptr, 0);
        for (std::size_t i = 0; i < count; ++i) {
            KVBBrokerMessageRecord record;
            record.Uid = "VLM" + std::to_string(i + 1);
            record.Size = static_cast<LONG>(kTexts[i].size());
            Messages().Add(record);
        }
    }

    std::string GetLoginReply() override { return "+OK\r\n"; }
    std::string GetSignOff() override { return "+OK bye\r\n"; }
    std::string GetFailureText() override { return "failed"; }
    HRESULT ReadMessage(LONG, std::string&) override { return E_NOTIMPL; }
    HRESULT ReadHeader(LONG, std::string&) override { return E_NOTIMPL; }
    HRESULT ProcessMessage(LONG index) override {
        RequireLive(index);
        events.push_back({client->lines.size() - 1, index, -1});
        QueueReply("+OK " + std::to_string(kTexts[static_cast<std::size_t>(index)].size()) + " octets\r\n");
        QueueMessageText(kTexts[static_cast<std::size_t>(index)]);
        QueueEndLine();
        return S_OK;
    }
    HRESULT ReadTopText(LONG index, std::int64_t bodyLines,
                        const std::function<bool(std::string_view)>& take) override {
        RequireLive(index);
        Require(bodyLines >= 0);
        events.push_back({client->lines.size() - 1, index, bodyLines});
        for (std::string_view text = kTexts[static_cast<std::size_t>(index)]; !text.empty();) {
            const std::string_view piece = text.substr(0, kTopPieceBytes);
            text.remove_prefix(piece.size());
            if (!take(piece))
                break;
        }
        return S_OK;
    }
    HRESULT CommitDeletions() override {
        committed.emplace();
        for (LONG i = 0; i < Messages().Count(); ++i)
            committed->push_back(Messages()[i].Deleted != 0);
        return S_OK;
    }

    void RequireLive(LONG index) {
        Require(index >= 0 && index < Messages().Count() && !Messages()[index].Deleted);
    }

    // A message read for the client: the line that asked, the message, TOP's body lines (-1 for RETR).
    struct Read {
        std::size_t line;
        LONG index;
        std::int64_t bodyLines;
    };
    ClientStandIn* client = nullptr;
    std::vector<Read> events;
    // Which messages were marked deleted when QUIT committed.
    std::optional<std::vector<bool>> committed;

protected:
    std::vector<ComPtr<IKVBBrokerEvents>> BrokerSinks() const override { return {}; }
    IUnknown* LoaderSink() override { return nullptr; }
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The numbers after the command word when the line holds nothing else: each after blanks, plain
// decimal digits, read up to the broker's ceiling.
std::optional<std::vector<std::int64_t>> NumbersOf(std::string_view line, std::size_t wordLength) {
    std::vector<std::int64_t> numbers;
    line.remove_prefix(std::min(wordLength, line.size()));
    while (!line.empty()) {
        const std::size_t blanks = std::find_if_not(line.begin(), line.end(), IsBlank) - line.begin();
        line.remove_prefix(blanks);
        if (line.empty())
            break;
        if (blanks == 0 || line.front() < '0' || line.front() > '9')
            return std::nullopt;
        std::int64_t number = 0;
        for (; !line.empty() && line.front() >= '0' && line.front() <= '9'; line.remove_prefix(1))
            number = std::min(number * 10 + (line.front() - '0'), kKVBBrokerNumberCeiling);
        numbers.push_back(number);
    }
    return numbers;
}

// Whether the line holds a lone CR or LF, or a NUL: a line the session refuses.
bool HoldsALineBreak(std::string_view line) {
    return line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// What the session should hold: which messages are deleted.
struct Model {
    std::vector<bool> deleted;

    bool Live(std::int64_t n) const {
        return n >= 1 && n <= static_cast<std::int64_t>(deleted.size()) &&
               !deleted[static_cast<std::size_t>(n - 1)];
    }
    std::string Listing(bool uids) const {
        std::string listing;
        for (std::size_t i = 0; i < deleted.size(); ++i)
            if (!deleted[i])
                listing += std::to_string(i + 1) + " " +
                           (uids ? "VLM" + std::to_string(i + 1) : std::to_string(kTexts[i].size())) + "\r\n";
        return listing;
    }
    std::string Stat() const {
        std::size_t count = 0;
        std::size_t octets = 0;
        for (std::size_t i = 0; i < deleted.size(); ++i)
            if (!deleted[i]) {
                ++count;
                octets += kTexts[i].size();
            }
        return std::to_string(count) + " " + std::to_string(octets);
    }
};

// The header and bodyLines lines of text, or all of it.
std::string_view TopOf(std::string_view text, std::int64_t bodyLines) {
    KVBBrokerTopCut cut(bodyLines);
    std::size_t taken = 0;
    while (taken < text.size() && !cut.Done())
        taken += cut.Take(text.substr(taken)).length;
    return text.substr(0, taken);
}

std::string UnstuffedBody(std::string_view answer) {
    const std::size_t status = answer.find(kLineEnd) + kLineEnd.size();
    Require(answer.find("\r\n.\r\n", status - kLineEnd.size()) + 5 == answer.size());
    CKVBPOP3Unstuffer unstuffer;
    std::string body;
    unstuffer.Feed(answer.substr(status), body);
    Require(unstuffer.Ended());
    return body;
}

void CheckAnswer(const Store& store, std::size_t at, Model& model, std::string_view line,
                 const std::string& answer) {
    Require(answer.starts_with("+OK") || answer.starts_with("-ERR"));
    Require(answer.ends_with(kLineEnd));
    const bool positive = answer.starts_with("+OK");
    const KVBPOP3Word word = KVBPOP3WordOf(line);
    const auto numbers = NumbersOf(line, word == KVBPOP3Word::Top ? 3 : 4);
    const auto named = [&](std::size_t count) {
        Require(numbers && numbers->size() == count && model.Live(numbers->front()));
        return numbers->front();
    };
    std::vector<Store::Read> reads;
    for (const Store::Read& read : store.events)
        if (read.line == at)
            reads.push_back(read);
    // A line holding a lone CR or LF, or a NUL, is refused unread, so no server reads it as two commands.
    if (HoldsALineBreak(line)) {
        Require(answer == "-ERR line break in the command\r\n" && reads.empty());
        return;
    }
    Require(reads.empty() || ((word == KVBPOP3Word::Retr || word == KVBPOP3Word::Top) && positive));
    switch (word) {
    case KVBPOP3Word::Stat:
        Require(answer == "+OK " + model.Stat() + "\r\n");
        break;
    case KVBPOP3Word::List:
    case KVBPOP3Word::Uidl:
        if (!positive)
            break;
        if (numbers && numbers->empty()) {
            const std::string listing = model.Listing(word == KVBPOP3Word::Uidl);
            Require(answer.ends_with("\r\n" + listing + ".\r\n"));
            Require(answer.find(kLineEnd) + kLineEnd.size() + listing.size() + 3 == answer.size());
        } else {
            const std::int64_t n = named(1);
            const std::string shown = word == KVBPOP3Word::Uidl
                                          ? "VLM" + std::to_string(n)
                                          : std::to_string(kTexts[static_cast<std::size_t>(n - 1)].size());
            Require(answer == "+OK " + std::to_string(n) + " " + shown + "\r\n");
        }
        break;
    case KVBPOP3Word::Dele:
        if (positive) {
            const std::int64_t n = named(1);
            Require(answer == "+OK message " + std::to_string(n) + " deleted\r\n");
            model.deleted[static_cast<std::size_t>(n - 1)] = true;
        }
        break;
    case KVBPOP3Word::Rset:
        Require(positive);
        std::fill(model.deleted.begin(), model.deleted.end(), false);
        break;
    case KVBPOP3Word::Retr:
        if (positive) {
            const std::int64_t n = named(1);
            Require(reads.size() == 1 && reads[0].index == n - 1 && reads[0].bodyLines == -1);
            Require(UnstuffedBody(answer) == kTexts[static_cast<std::size_t>(n - 1)]);
        }
        break;
    case KVBPOP3Word::Top:
        if (positive) {
            const std::int64_t n = named(2);
            Require(reads.size() == 1 && reads[0].index == n - 1 && reads[0].bodyLines == (*numbers)[1]);
            Require(UnstuffedBody(answer) == TopOf(kTexts[static_cast<std::size_t>(n - 1)], (*numbers)[1]));
        }
        break;
    case KVBPOP3Word::Quit:
        Require(positive && store.committed == model.deleted);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t count = data[0] % (kTexts.size() + 1);
    ComPtr<ClientStandIn> client;
    Require(SUCCEEDED(vlm::CreateObject(client)));
    client->client = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
    Store store;
    store.Start(client.Get(), count);
    const HRESULT hr = store.Execute();

    Model model{std::vector<bool>(count)};
    Require(client->answers.front().empty());
    const bool quit = !client->lines.empty() && KVBPOP3WordOf(client->lines.back()) == KVBPOP3Word::Quit &&
                      !HoldsALineBreak(client->lines.back());
    Require(quit ? hr == S_OK : hr == E_FAIL);
    for (std::size_t i = 0; i < client->lines.size(); ++i)
        CheckAnswer(store, i, model, client->lines[i], client->answers[i + 1]);
    return 0;
}
