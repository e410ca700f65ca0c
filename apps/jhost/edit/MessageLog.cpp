/*
 * Each message is numbered and stored under one mutex, then handed to the listener once that mutex
 * is released, while since() copies matching messages out under the same mutex.
 */
#include "MessageLog.h"

#include <chrono>

namespace jhost {

void MessageLog::add(const std::string& module, const std::string& text) {
  Message message;
  message.time = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  message.module = module.substr(0, kLongestText);
  // A text of 2001 bytes becomes its first 2000 plus "...", so a kept text can be up to 2003 bytes
  // long.
  message.text = text.size() <= kLongestText ? text : text.substr(0, kLongestText) + "...";
  std::shared_ptr<const std::function<void(const Message&)>> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    message.seq = next_++;
    kept_.push_back(message);
    while (kept_.size() > kKept) kept_.pop_front();
    // The copied pointer keeps this function alive through the call below, even if setListener
    // replaces it meanwhile.
    listener = listener_;
  }
  if (listener && *listener) (*listener)(message);
}

void MessageLog::setListener(std::function<void(const Message&)> listener) {
  auto shared = listener ? std::make_shared<const std::function<void(const Message&)>>(std::move(listener)) : nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(shared);
}

std::vector<MessageLog::Message> MessageLog::since(std::uint64_t seq) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Message> found;
  for (const Message& m : kept_) {
    if (m.seq > seq) found.push_back(m);
  }
  return found;
}

nlohmann::ordered_json MessageLog::toJson(const Message& m) {
  return {{"seq", m.seq}, {"time", m.time}, {"module", m.module}, {"text", m.text}};
}

}  // namespace jhost
