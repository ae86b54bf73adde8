// An in-memory store for the broker base's tests: messages held as texts, and switches that make
// each hook fail the way a real source can.
#pragma once

#include "connectors/BrokerFilterImpl.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CKVBTestBrokerStore final : public CKVBBrokerFilterImpl<CKVBTestBrokerStore> {
public:
    CKVBTestBrokerStore() : CKVBBrokerFilterImpl("Test Broker") {}

    // Set before Attach.
    std::vector<std::string> texts; // each message, lines ending "\r\n", unstuffed
    std::vector<LONG> sizes;        // reported sizes; the text's length where missing
    bool lockFails = false;
    bool listFails = false;
    bool listRaises = false;
    bool commitFails = false;
    LONG readFailsAt = -1;              // this index fails to read
    std::size_t linesBeforeFailure = 0; // lines it passes before failing
    // Per message: passes its text in pieces of this many bytes (none or 0: line by line).
    std::vector<std::size_t> pieceBytes;
    // Ends a header without an empty line for the rules only (EndHeaderUnserved), not for the client.
    bool servesAsStored = false;

    // Seen by the tests.
    std::atomic<bool> locked{false};
    // Outlives the store, so a test can see the unlock its release makes.
    std::shared_ptr<std::atomic<int>> unlocks = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> keepAlives{0};
    std::set<LONG> committed;

    std::string GetLoginReply() override { return "+OK Test Broker locked and ready\r\n"; }
    std::string GetSignOff() override { return "+OK Test Broker signing off\r\n"; }
    std::string GetFailureText() override { return "Test broker execution failed."; }

    HRESULT LockMaildrop() override {
        if (lockFails)
            return E_FAIL;
        locked = true;
        return S_OK;
    }
    HRESULT UnlockMaildrop() override {
        if (locked.exchange(false))
            ++*unlocks;
        return S_OK;
    }
    HRESULT LoadMessageList() override {
        if (listRaises)
            throw vlm::ComError(E_FAIL, std::string_view("Test store - listing broke"));
        if (listFails)
            return E_FAIL;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            KVBBrokerMessageRecord record;
            record.Uid = "VLM109:" + std::to_string(i + 1);
            record.Size = i < sizes.size() ? sizes[i] : static_cast<LONG>(texts[i].size());
            Messages().Add(record);
        }
        return S_OK;
    }
    HRESULT CommitDeletions() override {
        if (commitFails)
            return E_FAIL;
        for (LONG i = 0; i < Messages().Count(); ++i)
            if (Messages()[i].Deleted)
                committed.insert(i);
        return S_OK;
    }
    HRESULT KeepSourceAlive() override {
        ++keepAlives;
        return S_OK;
    }

    HRESULT ReadMessage(LONG index, std::string& buffer) override {
        QueueStatusLine(Messages()[index].Size);
        std::size_t passed = 0;
        const auto at = static_cast<std::size_t>(index);
        const std::size_t size = at < pieceBytes.size() ? pieceBytes[at] : 0;
        for (std::string_view line : size ? Pieces(texts[at], size) : Lines(texts[at])) {
            if (index == readFailsAt && passed == linesBeforeFailure)
                return E_FAIL;
            OnSourceData(line);
            buffer.append(line);
            ++passed;
        }
        if (index == readFailsAt)
            return E_FAIL;
        if (servesAsStored)
            EndHeaderUnserved(buffer);
        else
            CompleteHeader(buffer);
        return S_OK;
    }
    HRESULT ReadHeader(LONG index, std::string& buffer) override {
        for (std::string_view line : Lines(texts[static_cast<std::size_t>(index)])) {
            if (line == "\r\n")
                break;
            buffer.append(line);
        }
        return S_OK;
    }
    HRESULT ReadTopText(LONG index, std::int64_t,
                        const std::function<bool(std::string_view)>& take) override {
        std::size_t passed = 0;
        for (std::string_view line : Lines(texts[static_cast<std::size_t>(index)])) {
            if (index == readFailsAt && passed++ == linesBeforeFailure)
                return S_FALSE;
            if (!take(line))
                break;
        }
        return S_OK;
    }

private:
    static std::vector<std::string_view> Lines(std::string_view text) {
        std::vector<std::string_view> lines;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\r\n", start);
            end = end == std::string_view::npos ? text.size() : end + 2;
            lines.push_back(text.substr(start, end - start));
            start = end;
        }
        return lines;
    }
    static std::vector<std::string_view> Pieces(std::string_view text, std::size_t size) {
        std::vector<std::string_view> pieces;
        for (std::size_t start = 0; start < text.size(); start += size)
            pieces.push_back(text.substr(start, size));
        return pieces;
    }
};
