#include "OrderedJsonParser.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jhost {

namespace {

using Json = nlohmann::ordered_json;

// The builder the library's SAX parser drives: it keeps the chain of open containers, and for
// each open object that has grown past a few keys, an index from key to place.
class OrderedBuilder {
 public:
  explicit OrderedBuilder(Json& root) : root_(root) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool value) { return place(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(Json(value)); }
  bool string(std::string& value) { return place(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    open(Json::object());
    return true;
  }
  bool key(std::string& name) {
    Open& object = open_.back();
    Members& members = asMembers(*object.value);
    if (const std::size_t* earlier = object.findKey(members, name)) {
      // Repeated: the key keeps its first place, and its value is the last one given.
      slot_ = &members[*earlier].second;
      *slot_ = Json();
      return true;
    }
    members.emplace_back(name, Json());
    object.noteKey(members, std::move(name));
    slot_ = &members.back().second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open(Json::array());
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  using Members = std::vector<std::pair<const std::string, Json>>;

  // ordered_json's object is a vector of members underneath; building through the vector
  // appends without the look-up that makes the library's own parser quadratic.
  static Members& asMembers(Json& object) { return object.get_ref<Json::object_t&>(); }

  struct Open {
    Json* value;
    std::unordered_map<std::string, std::size_t> index;  // filled once the object has many keys

    static constexpr std::size_t kScanned = 16;  // fewer keys than this are compared one by one

    const std::size_t* findKey(const Members& members, const std::string& name) {
      if (!index.empty()) {
        const auto found = index.find(name);
        return found == index.end() ? nullptr : &found->second;
      }
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == name) {
          scannedHit = i;
          return &scannedHit;
        }
      }
      return nullptr;
    }
    void noteKey(const Members& members, std::string name) {
      if (!index.empty()) {
        index.emplace(std::move(name), members.size() - 1);
        return;
      }
      if (members.size() < kScanned) return;
      index.reserve(2 * members.size());
      for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
    }
    std::size_t scannedHit = 0;
  };

  // Puts `value` where the parser is: the root, the next element of an array, or the value of
  // the key just read. Returns where it now lies.
  Json* put(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back().value;
    if (container.is_array()) {
      container.get_ref<Json::array_t&>().push_back(std::move(value));
      return &container.get_ref<Json::array_t&>().back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool place(Json&& value) {
    put(std::move(value));
    return true;
  }
  // The open containers' values are never moved while they are open: only the innermost one
  // grows, and a vector that grows moves its elements, not the containers above it.
  void open(Json&& container) { open_.push_back(Open{put(std::move(container)), {}}); }

  Json& root_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;
};

}  // namespace

nlohmann::ordered_json parseOrderedJson(std::string_view text) {
  Json root;
  OrderedBuilder builder(root);
  Json::sax_parse(text, &builder);
  return root;
}

}  // namespace jhost
