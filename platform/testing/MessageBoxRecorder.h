// Records the message boxes shown while it lives, answering each with its default button, and
// restores the previous presenter afterwards.
#pragma once

#include "platform/win32/MessageBox.h"

#include <mutex>
#include <vector>

namespace vlm::testing {

class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        previous_ = SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            std::lock_guard guard(lock_);
            boxes_.push_back(request);
            return DefaultMessageBoxAnswer(request.type);
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxPresenter(std::move(previous_)); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<MessageBoxRequest> Boxes() const {
        std::lock_guard guard(lock_);
        return boxes_;
    }

private:
    MessageBoxPresenter previous_;
    mutable std::mutex lock_;
    std::vector<MessageBoxRequest> boxes_;
};

} // namespace vlm::testing
