/*
 * Forwards a component's requests to its entity and world: the entity answers for the transform
 * and active state, while routines and delayed calls go to the world's scheduler with this
 * component as owner. Both pointers are null until `Entity::addComponent` sets them, so a
 * constructor must not use these calls.
 */
#include "platform/core/Component.h"

#include <atomic>

#include "platform/core/World.h"

namespace td {

size_t detail::nextTypeSlot() {
    // Slots are handed out once per class for the whole program, from any thread.
    static std::atomic<size_t> next{0};
    // Relaxed order is enough, because callers need only distinct numbers and no other data is
    // handed over with them.
    return next.fetch_add(1, std::memory_order_relaxed);
}

Transform& Component::transform() const {
    return entity_->transform();
}

void Component::setEnabled(bool on) {
    if (enabled_ == on)
        return;
    enabled_ = on;
    world_->componentEnabledChanged(*this);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && entity_->activeInHierarchy();
}

RoutineId Component::startRoutine(Routine r) {
    return world_->scheduler_.startRoutine(*this, std::move(r));
}
void Component::stopRoutine(RoutineId id) {
    world_->scheduler_.stopRoutine(*this, id);
}
void Component::stopAllRoutines() {
    world_->scheduler_.stopRoutines(*this);
}

void Component::invoke(std::string_view method, float delay) {
    world_->scheduler_.addInvoke(*this, method, delay, -1.0f);
}
void Component::invokeRepeating(std::string_view method, float delay, float period) {
    world_->scheduler_.addInvoke(*this, method, delay, period);
}
void Component::cancelInvoke(std::string_view method) {
    world_->scheduler_.cancelInvoke(*this, method);
}
void Component::cancelInvoke() {
    // The empty name stands for every method, so `cancelInvoke("")` does the same.
    world_->scheduler_.cancelInvoke(*this, {});
}
bool Component::isInvoking(std::string_view method) const {
    return world_->scheduler_.isInvoking(*this, method);
}

} // namespace td
