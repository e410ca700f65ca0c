// MessageLog: what a run says, for the editor's messages panel: its debug lines and what its
// printers print, numbered, the last kKept of them kept.
//
// Threads: add, since and setListener from any thread; the listener is called on the adding
// thread, outside the log's lock, in number order for each adding thread. A listener replaced
// may still be called by an add under way.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace jhost {

class MessageLog {
 public:
  static constexpr std::size_t kKept = 1000;
  // Longer texts are cut here: a message is a line for a person.
  static constexpr std::size_t kLongestText = 2000;

  struct Message {
    std::uint64_t seq = 0;  // from 1
    double time = 0;        // seconds since 1970
    std::string module;     // "" when no module is known
    std::string text;
  };

  // Keeps `message` (numbered here) and tells the listener.
  void add(const std::string& module, const std::string& text);
  // The kept messages numbered above `seq`, oldest first.
  std::vector<Message> since(std::uint64_t seq) const;
  // Told of every message added from now on; null: none.
  void setListener(std::function<void(const Message&)> listener);

  static nlohmann::ordered_json toJson(const Message& message);

 private:
  mutable std::mutex mutex_;
  std::deque<Message> kept_;  // mutex_
  std::uint64_t next_ = 1;    // mutex_
  std::shared_ptr<const std::function<void(const Message&)>> listener_;  // mutex_
};

}  // namespace jhost
