// What a run finds once and shares: each value is found by the first caller
// that needs it, while the others that need it wait for the same value.
// Bounded: beyond `most` entries the oldest settled ones go (an entry that
// callers still wait on stays).
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dns_propagation {

template <class Value>
class Found {
 public:
  using Then = std::function<void(const Value&)>;
  // A find is handed the continuation that stores its value.
  using Find = std::function<void(std::function<void(Value)>)>;

  explicit Found(std::size_t most) : most_(std::max<std::size_t>(most, 1)) {}

  // Calls `then` with the value of `key`: at once when it is known, else
  // once `find` (started by the first caller only) gives it.
  void get(const std::string& key, const Find& find, Then then) {
    const auto [it, fresh] = entries_.try_emplace(key);
    if (it->second.value) return then(*it->second.value);
    it->second.waiting.push_back(std::move(then));
    if (fresh) find([this, key](Value value) { settle(key, std::move(value)); });
  }
  // Gives `key` its value when it has none yet, as a find would.
  void offer(const std::string& key, Value value) {
    entries_.try_emplace(key);
    settle(key, std::move(value));
  }
  // The value of `key` when it is known.
  const Value* known(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() || !it->second.value ? nullptr : &*it->second.value;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::optional<Value> value;
    std::vector<Then> waiting;
  };

  void settle(const std::string& key, Value value) {
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.value) return;
    std::vector<Then> waiting = std::exchange(it->second.waiting, {});
    it->second.value = value;
    order_.push_back(key);
    while (order_.size() > most_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
    for (const Then& then : waiting) then(value);
  }

  std::size_t most_;
  std::map<std::string, Entry> entries_;
  std::deque<std::string> order_;  // keys in the order settled, oldest first
};

}  // namespace dns_propagation
