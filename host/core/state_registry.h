#pragma once
// Shared state registered with the host by its type, once per type, and
// handed to commands as an injected parameter.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace host {

class StateRegistry {
 public:
  // Registers `state` under its type. A second registration of the same type
  // is refused (answers false) and leaves the first in place.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The registered state of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;  // guards states_
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace host
