/*
 * Hands out a callback that appends each message to a list, which a test then compares with
 * expected values such as those Information builds.
 */
#pragma once

// A message sink for tests: records every message box instead of showing it.

#include <string>
#include <string_view>
#include <vector>

#include "word/Connection.h"

namespace orfo_test {

struct Message {
  word::MessageKind kind;
  std::string caption;
  std::string text;
  friend bool operator==(const Message&, const Message&) = default;
};

class MessageLog {
 public:
  // The callback holds this, so the log has to outlive its users and must not be moved.
  word::MessageSink Sink() {
    return [this](word::MessageKind kind, std::string_view caption, std::string_view text) {
      messages_.push_back({kind, std::string(caption), std::string(text)});
    };
  }
  const std::vector<Message>& Messages() const { return messages_; }

 private:
  std::vector<Message> messages_;
};

inline Message Information(std::string_view text) {
  return {word::MessageKind::kInformation, "Проверка орфографии", std::string(text)};
}

}  // namespace orfo_test
