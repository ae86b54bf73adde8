// The text and envelope of the current message resent: From, To and Subject replaced, further fields set
// or replaced, the transport fields ("Received", "X-" and more) removed, through the MIME objects' header
// list. Fields not touched keep their bytes; the body always goes out as stored.
#pragma once

#include "framework/interfaces/MessageInterface.h"

#include <cstddef>
#include <string>
#include <vector>

// A resent message is held whole, then again as its DATA text: 32 MB bounds that, and is above what
// mail servers take in one message.
inline constexpr std::size_t kKVBMaxResentMessage = 32u << 20;

// The settings filled from placeholders, each a single line; empty texts mean "keep".
struct KVBResendSettings {
    bool replaceFrom = false, replaceTo = false, replaceSubject = false;
    bool fixedSender = false, fixedRecipient = false;
    bool removeTransport = false;
    std::string from, to, subject, sender, recipient;
    // Lines of "Name: value".
    std::string headers;
    // Further envelope recipients (the CC and BCC lists when their boxes are ticked).
    std::vector<std::string> copies;
};

struct KVBResentMessage {
    std::string mailFrom;
    // The main recipients (the To list's addresses, or the one fixed or received), then the copies.
    std::vector<std::string> recipients;
    std::size_t mainRecipients = 0;
    // The From, To and Subject as sent, for the trace.
    std::string from, to, subject;
    // The message text, its header rebuilt when anything in it changes.
    std::string text;
    // What the trace shows under "Message": the body, or the whole message when it goes unchanged.
    std::string shown;
};

// Throws CKVBSimpleError for a message over kKVBMaxResentMessage and vlm::ComError for failed MIME
// calls.
KVBResentMessage KVBResendMessage(IKVBMessage* message, const KVBResendSettings& settings);
