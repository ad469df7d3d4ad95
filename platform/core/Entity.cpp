/*
 * Keeps an entity's links, active state and components in step while callbacks may run in between.
 * Activation flows down the tree through `refreshActive`, which both `setActive` and `setParent`
 * end in. Changes to the hierarchy also raise the shared structure stamp, so that lookups kept
 * elsewhere can tell they are stale. An entity that is not live can be built and re-parented
 * without becoming active.
 */
#include "platform/core/Entity.h"

#include "platform/core/World.h"

namespace td {

Entity::Entity(World& world, uint32_t slot) : world_(world), slot_(slot), transform_(*this) {}

// Leaves `generation_` and `alive_` to `EntityStore::release`. Clearing keeps the child list's
// capacity, by which the store then files the free slot.
void Entity::reset() {
    components_.clear();
    children_.clear();
    parent_ = nullptr;
    name_.clear();
    tag_ = "Untagged";
    layer_ = 0;
    activeSelf_ = true;
    activeInHierarchy_ = false;
    destroyRequested_ = false;
    persistent_ = false;
    asleep_ = false;
    live_ = false;
    transform_.localPos_ = {};
    transform_.localRot_ = {};
    transform_.localScale_ = {1, 1, 1};
    transform_.watched_ = false;
    transform_.watchTag_ = -1;
    transform_.touch();
}

void Entity::setActive(bool on) {
    if (activeSelf_ == on)
        return;
    activeSelf_ = on;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void Entity::refreshActive(bool parentActive) {
    bool now = live_ && alive_ && activeSelf_ && parentActive;
    // Children depend on this flag alone from above, so when it stays the same the whole subtree
    // is already right.
    if (now == activeInHierarchy_)
        return;
    activeInHierarchy_ = now;
    structureChanged();
    world_.onEntityActiveChanged(*this, now);
    // A callback may have changed our state again; children follow what holds now.
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->refreshActive(activeInHierarchy_);
}

void Entity::setParent(Entity* parent, bool keepWorld) {
    if (parent == parent_ || parent == this)
        return;
    for (Entity* p = parent; p; p = p->parent_)
        if (p == this)
            return; // would make a cycle
    // Read before the links change, since the world pose follows from the chain of parents.
    Vec3 pos = transform_.position();
    Quat rot = transform_.rotation();
    Vec3 scl = transform_.lossyScale();
    bool wasRoot = parent_ == nullptr;
    structureChanged();
    if (parent_) {
        auto& sib = parent_->children_;
        std::erase(sib, this);
    }
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
    // `parent_` is already the new one here, so the world has to be told whether the entity was a
    // root.
    world_.onReparented(*this, wasRoot);
    // Whatever sleeps, sleeps with all that hangs below it.
    if (bool sleep = parent_ && parent_->asleep_; sleep != asleep_)
        world_.setAsleep(*this, sleep);
    // The world pose hangs on a new chain of parents, which a watcher must hear of too.
    if (transform_.watched_)
        transform_.watch();
    transform_.touch();
    if (keepWorld) {
        transform_.setPosition(pos);
        transform_.setRotation(rot);
        Vec3 ps = parent_ ? parent_->transform_.lossyScale() : Vec3::one();
        auto safeDiv = [](float a, float b) { return b != 0 ? a / b : a; };
        // A world scale of 6 under a parent scale of 2 gives a local 3; under a parent scale of 0
        // it stays 6, avoiding a division by zero.
        transform_.localScale_ = {safeDiv(scl.x, ps.x), safeDiv(scl.y, ps.y), safeDiv(scl.z, ps.z)};
        transform_.touch();
    }
    // Comes last so that enable and disable callbacks see the final parent and pose.
    if (live_)
        refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

// An empty path gives the entity itself, and "a/../b" gives its child b if a exists. Among
// children sharing a name only the first is followed, with no return to the others, and inactive
// ones count.
Entity* Entity::find(std::string_view path) const {
    const Entity* cur = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view seg = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (seg.empty() || seg == ".")
            continue;
        if (seg == "..") {
            cur = cur->parent_;
            if (!cur)
                return nullptr;
            continue;
        }
        const Entity* next = nullptr;
        for (auto* c : cur->children_)
            if (c->name_ == seg) {
                next = c;
                break;
            }
        if (!next)
            return nullptr;
        cur = next;
    }
    return const_cast<Entity*>(cur);
}

std::string Entity::path() const {
    if (!parent_)
        return name_;
    return parent_->path() + "/" + name_;
}

Entity& Entity::root() {
    Entity* e = this;
    while (e->parent_)
        e = e->parent_;
    return *e;
}

// Compares the exact registered name, so a subclass is not found by its base's name as it is in
// the template version.
Component* Entity::getComponent(std::string_view typeName) const {
    for (auto& c : components_)
        if (c->type_ && c->type_->name == typeName)
            return c.get();
    return nullptr;
}

Component& Entity::addComponent(std::unique_ptr<Component> c, const TypeInfo& type) {
    Component& ref = *c;
    ref.entity_ = this;
    ref.world_ = &world_;
    ref.type_ = &type;
    ref.casts_ = type.casts.data();
    components_.push_back(std::move(c));
    structureChanged();
    if (activeInHierarchy_) {
        ref.created_ = true;
        ref.onCreate();
        // `onCreate` may have disabled the component, deactivated the entity or already brought
        // about the enabling, so all three are tested again to keep `onEnable` from running
        // wrongly or twice.
        if (ref.enabled_ && activeInHierarchy_ && !ref.liveEnabled_) {
            ref.liveEnabled_ = true;
            world_.scheduler_.schedule(ref);
            ref.onEnable();
        }
    }
    return ref;
}

} // namespace td
