#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace td {

/// A list of handlers called in subscription order. Handlers may unsubscribe (themselves or
/// others) while the event is being raised; removed handlers are skipped.
template <class... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;

    /// Adds a handler; returns its id for `remove`.
    int add(Handler h) {
        handlers_.push_back(std::make_unique<Entry>(Entry{nextId_, std::move(h)}));
        return nextId_++;
    }
    /// Removes the handler with this id; unknown ids are ignored.
    void remove(int id) {
        for (auto& e : handlers_)
            if (e->id == id)
                e->id = 0;
        if (depth_ == 0)
            compact();
    }
    /// Calls every live handler.
    void raise(Args... args) {
        ++depth_;
        size_t n = handlers_.size();
        for (size_t i = 0; i < n; ++i)
            if (Entry& e = *handlers_[i]; e.id != 0)
                e.fn(args...);
        if (--depth_ == 0)
            compact();
    }
    size_t size() const {
        return static_cast<size_t>(std::count_if(handlers_.begin(), handlers_.end(),
                                                 [](const auto& e) { return e->id != 0; }));
    }
    void clear() {
        for (auto& e : handlers_)
            e->id = 0;
        if (depth_ == 0)
            compact();
    }

private:
    struct Entry {
        int id;
        Handler fn;
    };
    void compact() {
        handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                       [](const auto& e) { return e->id == 0; }),
                        handlers_.end());
    }
    // Entries stay put while handlers added during a raise grow the list.
    std::vector<std::unique_ptr<Entry>> handlers_;
    int nextId_ = 1;
    int depth_ = 0;
};

} // namespace td
