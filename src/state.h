// The registry of managed state: one value per type, registered once at start-up, looked up by type.
#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace quillmere_lib {

class StateRegistry {
public:
    // Registers the value under its type; a type is registered once, a second call is ignored.
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        return states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered value, or null when the type was never registered.
    template <typename T>
    T* try_state() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace quillmere_lib
