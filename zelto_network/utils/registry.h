#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

// Controllers and services, registered by type and found by type.
// One instance per type; a lazy registration builds its instance on first find.
// Lives on the UI thread; instances are destroyed in reverse order of creation.
class Registry {
public:
    static Registry& instance();

    // Registers the instance of T. Replacing a live instance is a programming error
    // (callers keep plain pointers to it): it stops the program, in every build.
    template <class T>
    T& put(std::unique_ptr<T> object) {
        T& ref = *object;
        auto& slot = _slots[std::type_index(typeid(T))];
        if (slot.object)
            qFatal("Registry::put: an instance of %s is registered already", typeid(T).name());
        slot.factory = nullptr;
        slot.object =
            std::shared_ptr<void>(object.release(), [](void* p) { delete static_cast<T*>(p); });
        _creationOrder.push_back(std::type_index(typeid(T)));
        return ref;
    }

    // Registers a factory; an existing instance or factory of the same type is kept,
    // as a second lazy registration of a page's controller must not replace live state.
    template <class T>
    void putLazy(std::function<std::unique_ptr<T>()> factory) {
        auto& slot = _slots[std::type_index(typeid(T))];
        if (slot.object || slot.factory) return;
        slot.factory = [factory = std::move(factory)]() -> std::shared_ptr<void> {
            return std::shared_ptr<void>(factory().release(),
                                         [](void* p) { delete static_cast<T*>(p); });
        };
    }

    // The instance of T, built now when it was registered lazily; null when T is unknown.
    template <class T>
    T* find() {
        auto it = _slots.find(std::type_index(typeid(T)));
        if (it == _slots.end()) return nullptr;
        Slot& slot = it->second;
        if (!slot.object && slot.factory) {
            auto factory = std::move(slot.factory);
            slot.factory = nullptr;
            auto object = factory();
            // The factory may itself have registered other types; look the slot up again.
            Slot& fresh = _slots[std::type_index(typeid(T))];
            fresh.object = std::move(object);
            _creationOrder.push_back(std::type_index(typeid(T)));
            return static_cast<T*>(fresh.object.get());
        }
        return static_cast<T*>(slot.object.get());
    }

    // The instance of T. Asking for a type nobody registered is a programming error (the
    // caller would go on with no object): it stops the program, in every build.
    template <class T>
    T& get() {
        T* object = find<T>();
        if (!object) qFatal("Registry::get: no instance of %s is registered", typeid(T).name());
        return *object;
    }

    template <class T>
    bool isRegistered() const {
        return _slots.count(std::type_index(typeid(T))) != 0;
    }

    template <class T>
    void remove() {
        _slots.erase(std::type_index(typeid(T)));
    }

    // Destroys every instance, newest first.
    void clear();

private:
    struct Slot {
        std::shared_ptr<void> object;
        std::function<std::shared_ptr<void>()> factory;
    };
    std::unordered_map<std::type_index, Slot> _slots;
    std::vector<std::type_index> _creationOrder;
};
