#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Entity.h"

/// The notice an arrow gives each time it is deactivated: the handlers registered with it are
/// called in the order they were registered. A handler belongs to a component and ends with
/// it, so a launcher that is gone is never called.
class FlechaDestroyed {
public:
    using Fn = void (*)(td::Component&);

    /// Registers `fn`, called with `owner` at every notice while `owner`'s entity exists.
    void add(td::Component& owner, Fn fn) {
        compact();
        handlers_.push_back({&owner.entity(), &owner, fn});
    }
    /// Removes every handler of `owner`.
    void remove(const td::Component& owner) {
        for (Handler& h : handlers_)
            if (h.owner == &owner)
                h.entity.reset();
        compact();
    }
    /// True when `owner` has a live handler here.
    bool contains(const td::Component& owner) const {
        for (const Handler& h : handlers_)
            if (h.owner == &owner && h.entity)
                return true;
        return false;
    }
    /// Calls every live handler once.
    void raise() const {
        // Handlers added during the notice wait for the next one.
        const size_t n = handlers_.size();
        for (size_t i = 0; i < n; ++i)
            if (handlers_[i].entity)
                handlers_[i].fn(*handlers_[i].owner);
    }
    /// Live handlers.
    size_t size() const {
        size_t n = 0;
        for (const Handler& h : handlers_)
            n += h.entity ? 1 : 0;
        return n;
    }
    /// Room for `n` handlers, so registering later allocates nothing.
    void reserve(size_t n) { handlers_.reserve(n); }
    /// Exchanges the memory of two lists and empties both.
    void swapEmptied(FlechaDestroyed& o) {
        handlers_.swap(o.handlers_);
        handlers_.clear();
        o.handlers_.clear();
    }

private:
    struct Handler {
        td::EntityRef entity;
        td::Component* owner;
        Fn fn;
    };
    void compact() {
        std::erase_if(handlers_, [](const Handler& h) { return !h.entity; });
    }
    std::vector<Handler> handlers_;
};
