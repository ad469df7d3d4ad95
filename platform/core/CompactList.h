#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace td {

/// A list of pointers that entries may leave while it is being walked: `remove` nulls the
/// entry's slot out (walks skip null slots) and `compact` closes the gaps later, when nobody
/// walks it. Each entry keeps its own slot number (an `int32_t` it owns, -1 while unlisted),
/// which `Slot` returns, so adding, removing and testing cost O(1).
template <class T, int32_t& (*Slot)(T&)> class CompactList {
public:
    void reserve(size_t n) { items_.reserve(n); }
    /// Appends `x` unless it is listed already. Entries added during a walk are in `size()`.
    void add(T& x) {
        int32_t& slot = Slot(x);
        if (slot >= 0)
            return;
        slot = static_cast<int32_t>(items_.size());
        items_.push_back(&x);
    }
    /// Takes `x` out (its slot reads null until the next `compact`).
    void remove(T& x) {
        int32_t& slot = Slot(x);
        if (slot < 0)
            return;
        items_[static_cast<size_t>(slot)] = nullptr;
        slot = -1;
        dirty_ = true;
    }
    bool contains(T& x) const { return Slot(x) >= 0; }
    /// Closes the gaps left by `remove`, keeping the order. Not during a walk.
    void compact() {
        if (!dirty_)
            return;
        size_t w = 0;
        for (size_t r = 0; r < items_.size(); ++r)
            if (T* x = items_[r]) {
                Slot(*x) = static_cast<int32_t>(w);
                items_[w++] = x;
            }
        items_.resize(w);
        dirty_ = false;
    }
    /// Slots, null ones included.
    size_t size() const { return items_.size(); }
    /// The entry in slot `i`, or null when it left.
    T* operator[](size_t i) const { return items_[i]; }
    /// Listed entries (without the null slots).
    size_t count() const {
        size_t n = 0;
        for (T* x : items_)
            n += x != nullptr;
        return n;
    }

private:
    std::vector<T*> items_;
    bool dirty_ = false;
};

} // namespace td
