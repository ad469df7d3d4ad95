#pragma once

#include <vector>

namespace td {

/// The active components of one kind the renderer draws. Components add themselves when they
/// are enabled and leave when disabled; each keeps its slot, so both are constant time.
template <class T> class RenderList {
public:
    void add(T* c) {
        if (c->renderSlot_ >= 0)
            return;
        c->renderSlot_ = static_cast<int>(items_.size());
        items_.push_back(c);
    }
    void remove(T* c) {
        int i = c->renderSlot_;
        if (i < 0)
            return;
        items_[i] = items_.back();
        items_[i]->renderSlot_ = i;
        items_.pop_back();
        c->renderSlot_ = -1;
    }
    const std::vector<T*>& items() const { return items_; }
    size_t size() const { return items_.size(); }
    /// Forgets every component (the renderer goes away before them).
    void clear() {
        for (T* c : items_)
            c->renderSlot_ = -1;
        items_.clear();
    }

private:
    std::vector<T*> items_;
};

} // namespace td
