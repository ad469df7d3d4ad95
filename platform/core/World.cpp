/*
 * Runs the game frame by frame and owns the life of its entities, from creation or cloning through
 * activation to destruction. A frame advances the clocks, polls input, takes the physics steps
 * that are due, calls component callbacks through the scheduler, runs the drawing phases, and only
 * then destroys what was queued and loads a requested scene. Scenes and copies are built
 * completely without callbacks, then marked live, and only then activated. Callbacks can change
 * the very lists being walked, so loops here use indexes or copies, and state flags are set before
 * the callback they belong to.
 */
#include "platform/core/World.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/core/SceneLoader.h"

namespace td {

double detail::routineClock(World& w, WaitKind kind) {
    return kind == WaitKind::RealSeconds ? w.time().realTime : w.time().time;
}

// Scheduler::runRoutines compares these two counts with the current ones, which keeps a routine
// from resuming twice in one frame or step.
void detail::stampSuspend(World& w, Routine::promise_type& p) {
    p.suspendedFrame = w.time().frameCount;
    p.suspendedStep = w.physicsStepCount();
}

World::World() : store_(std::make_unique<MemoryStore>()), entities_(*this), scheduler_(*this) {
    // loadTemplate hands this switched-off entity to the loader as the holder for templates. It is
    // not added to the roots, so unloadScene does not walk it.
    templateHolder_ = &entities_.alloc("<templates>", nullptr);
    templateHolder_->activeSelf_ = false;
    destroyQueue_.reserve(64);
    sleepers_.reserve(64);
    moved_.reserve(64);
}

World::~World() {
    // The preparation was given this world to build in, so it goes first, while entities and
    // services still exist.
    preparation_.reset();
    // Tear everything down with callbacks while the world is still whole.
    scheduler_.destroyRoutines();
    // A copy is walked because destroyNow takes each entity out of the real root list.
    std::vector<Entity*> roots = entities_.roots();
    for (auto* e : roots)
        destroyNow(*e);
    // Services outlive the entities, so that disable and destroy callbacks can still reach them.
    // The phase lists hold plain pointers to services and are emptied with them.
    serviceList_.clear();
    services_.clear();
    for (auto& p : phases_)
        p.clear();
}

// ---------------------------------------------------------------- entities

void World::onReparented(Entity& e, bool wasRoot) {
    // Entities that are not live stay out of the root list; attach or commitScene adds them when
    // they join the game.
    if (!e.live_)
        return;
    bool isRoot = e.parent_ == nullptr;
    if (wasRoot && !isRoot)
        entities_.removeRoot(e);
    else if (!wasRoot && isRoot)
        entities_.addRoot(e);
}

Entity& World::createEntity(std::string name, Entity* parent) {
    Entity& e = entities_.alloc(name, nullptr);
    e.live_ = true;
    e.transform_.touch();
    Entity::structureChanged();
    if (parent) {
        e.asleep_ = parent->asleep_;
        e.parent_ = parent;
        parent->children_.push_back(&e);
        // A child of something not yet live, such as a scene being built, stays without callbacks
        // until its whole tree is brought to life.
        e.live_ = parent->live_;
    } else {
        entities_.addRoot(e);
    }
    if (e.live_)
        e.refreshActive(parent ? parent->activeInHierarchy_ : true);
    return e;
}

// Builds the bare tree: entities with their plain values, and components that do not have their
// fields yet. Fields are left to cloneTree, since one may refer to an entity further down that has
// no copy at this point.
void World::cloneInto(const Entity& src, Entity& dst) {
    cloneMap_.emplace_back(&src, &dst);
    dst.name_ = src.name_;
    dst.tag_ = src.tag_;
    dst.layer_ = src.layer_;
    dst.activeSelf_ = src.activeSelf_;
    dst.transform_.localPos_ = src.transform_.localPos_;
    dst.transform_.localRot_ = src.transform_.localRot_;
    dst.transform_.localScale_ = src.transform_.localScale_;
    dst.transform_.touch();
    dst.components_.reserve(src.components_.size());
    for (auto& c : src.components_) {
        const TypeInfo& info = *c->type_;
        std::unique_ptr<Component> copy = freshComponent(*c);
        Component& ref = *copy;
        ref.entity_ = &dst;
        ref.world_ = this;
        ref.type_ = &info;
        ref.casts_ = info.casts.data();
        // Remembered so that recycle can put the copy back on the list kept for this same
        // original.
        ref.origin_ = c.get();
        ref.enabled_ = c->enabled_;
        dst.components_.push_back(std::move(copy));
        cloneComps_.emplace_back(c.get(), &ref);
    }
    for (auto* ch : src.children_) {
        Entity& d = entities_.alloc(ch->name_, &dst, ch->children_.size());
        cloneInto(*ch, d);
    }
}

// Gets a component from the spares if it can and creates one otherwise. A type that holds buffers
// first looks among copies of the same original, whose buffers have already held that original's
// data, then among the spares shared by the type.
std::unique_ptr<Component> World::freshComponent(const Component& original) {
    const TypeInfo& info = *original.type_;
    Spares& s = spares_[&info];
    auto take = [&](std::vector<std::unique_ptr<Component>>& from) {
        std::unique_ptr<Component> c = std::move(from.back());
        from.pop_back();
        return c;
    };
    // A copy taken from elsewhere than the list it goes back to when recycled gets room there
    // now, so that recycling never needs memory.
    auto roomFor = [](std::vector<std::unique_ptr<Component>>& list, size_t& made) {
        // Room grows by doubling, up to kMaxSpares: the first component made reserves 2 places,
        // the second fits, and the third reserves 6.
        if (list.capacity() < ++made)
            list.reserve(std::min(2 * made, kMaxSpares));
    };
    if (info.holdsBuffers) {
        Kept& mine = sparesByOriginal_[{&original, &info}];
        if (!mine.free.empty())
            return take(mine.free);
        roomFor(mine.free, mine.made);
    } else if (s.free.empty()) {
        roomFor(s.free, s.made);
    }
    return s.free.empty() ? info.create() : take(s.free);
}

// Takes ownership in every case. Returning early, for a type that cannot be renewed or a full
// list, simply frees the component.
void World::recycle(std::unique_ptr<Component> c) {
    const TypeInfo& info = *c->type_;
    if (!info.renew)
        return;
    Spares& s = spares_[&info];
    const Component* original = info.holdsBuffers ? c->origin_ : nullptr;
    std::vector<std::unique_ptr<Component>>& list =
        original ? sparesByOriginal_[{original, &info}].free : s.free;
    if (list.size() >= kMaxSpares)
        return;
    // One scratch component per type is made on the first recycle and kept from then on.
    if (!s.scratch)
        s.scratch = info.create();
    // Park the scene fields (and their buffers) in the scratch, make the component afresh,
    // take them back: the scratch keeps the fresh defaults for the next time.
    auto park = [&] {
        for (auto& f : info.fields)
            if (f.swap)
                f.swap(*c, *s.scratch);
        if (info.swapWorkingMemory)
            info.swapWorkingMemory(*c, *s.scratch);
    };
    park();
    info.renew(*c);
    park();
    // The component is stored with its old scene values still in the swapped fields; cloneTree
    // copies the original's over them when it is handed out again.
    list.push_back(std::move(c));
}

namespace {
// Redirects entity references inside a cloned tree to the matching copies. A reference to
// something outside the tree, or a null one, is not in the map and comes back unchanged, so a copy
// keeps pointing at the same outside entity. The binary search needs the map sorted by source
// pointer.
struct MapClone : CloneContext {
    const std::vector<std::pair<const Entity*, Entity*>>& map;
    explicit MapClone(const std::vector<std::pair<const Entity*, Entity*>>& m) : map(m) {}
    Entity* remap(Entity* e) const override {
        auto it = std::lower_bound(map.begin(), map.end(), e,
                                   [](const auto& p, const Entity* k) { return p.first < k; });
        return it == map.end() || it->first != e ? e : it->second;
    }
};

} // namespace

// Clones in two passes: cloneInto makes all entities and components and notes each pair, then the
// fields are copied with references redirected. The result has no parent and has run no callback;
// attach or releaseCopy must follow. The two pair lists are members, cleared and reused by each
// call.
Entity& World::cloneTree(const Entity& original) {
    cloneMap_.clear();
    cloneComps_.clear();
    Entity& root = entities_.alloc(original.name_, nullptr, original.children_.size());
    cloneInto(original, root);
    std::sort(cloneMap_.begin(), cloneMap_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    MapClone ctx(cloneMap_);
    for (auto& [src, dst] : cloneComps_)
        for (auto& f : src->type_->fields)
            f.copy(*src, *dst, ctx);
    return root;
}

// Gives the tree its live and asleep state before anything is activated, because schedule reads
// the sleep state and activation callbacks may look at any part of the tree. Without activation,
// the caller has to call refreshActive itself.
void World::attach(Entity& root, Entity* parent, bool activate) {
    bool live = parent ? parent->live_ : true;
    bool asleep = parent && parent->asleep_;
    forEachInTree(root, [&](Entity& x) {
        x.live_ = live;
        x.asleep_ = asleep;
    });
    // The world pose depends on the parent, so gaining one must count as a change even though no
    // local value moved.
    root.transform_.touch();
    Entity::structureChanged();
    if (parent) {
        root.parent_ = parent;
        parent->children_.push_back(&root);
    } else if (live) {
        entities_.addRoot(root);
    }
    if (live && activate)
        root.refreshActive(parent ? parent->activeInHierarchy_ : true);
}

Entity& World::instantiate(const Entity& original, Entity* parent) {
    // Every entity of the copy exists before any callback runs.
    Entity& root = cloneTree(original);
    attach(root, parent, true);
    return root;
}

Entity& World::instantiate(const Entity& original, Vec3 position, Quat rotation, Entity* parent) {
    Entity& root = cloneTree(original);
    // The parent has to be in place first, since the position and rotation given are world values
    // that the setters convert through it.
    attach(root, parent, false);
    // Placed before any callback sees the copy.
    root.transform_.setPosition(position);
    root.transform_.setRotation(rotation);
    if (root.live_)
        root.refreshActive(parent ? parent->activeInHierarchy_ : true);
    return root;
}

void World::prepareCopy(const Entity& original) {
    // The copy never joins the game: it goes straight back, components and entities alike.
    releaseCopy(holdCopy(original));
}

// Holding several copies before releasing them leaves that many spares. Three calls of prepareCopy
// in a row would instead keep reusing the first one's recyclable components.
Entity& World::holdCopy(const Entity& original) {
    return cloneTree(original);
}

// Meant for a tree from holdCopy that was never attached: nothing is torn down and no disable or
// destroy callback runs.
void World::releaseCopy(Entity& root) {
    // Working lists are made while the whole copy stands (an animator binds to its children).
    size_t entities = 0;
    forEachInTree(root, [&entities](Entity& x) {
        ++entities;
        for (auto& c : x.components_)
            if (c->type_->prepareWorkingMemory)
                c->type_->prepareWorkingMemory(*c);
    });
    // Destroying a copy of it later lists its whole tree, with room for what joined it in play.
    order_.reserve(2 * entities);
    recycleComponents(root);
    entities_.release(root);
}

void World::recycleComponents(Entity& root) {
    forEachInTree(root, [this](Entity& x) {
        for (auto& c : x.components_)
            recycle(std::move(c));
        // recycle has taken every pointer, so only empty ones are dropped here.
        x.components_.clear();
    });
}

// Only queues the entity, which stays in play until endFrame. A second request in the same frame
// is ignored.
void World::destroy(Entity& e) {
    if (!e.alive_ || e.destroyRequested_)
        return;
    e.destroyRequested_ = true;
    ++destroyRequests_;
    destroyQueue_.push_back(&e);
}

void World::takeMovedTransforms(std::vector<Transform*>& out) {
    // Swapped, so both lists keep their memory.
    out.clear();
    // Clearing the listed mark below is what allows the next change of each transform to list it
    // again.
    out.swap(moved_);
    for (Transform* t : out)
        t->listed_ = false;
}

void World::dontDestroyOnLoad(Entity& e) {
    // The mark goes on the root, because unloadScene decides tree by tree.
    e.root().persistent_ = true;
}

void World::sleepWhenFar(Entity& root, const Entity& focus, float radius) {
    // References are kept instead of pointers, so updateSleepers can tell when either entity has
    // been destroyed.
    sleepers_.push_back({EntityRef(&root), EntityRef(const_cast<Entity*>(&focus)), radius});
}

void World::setAsleep(Entity& root, bool asleep) {
    // Recursive rather than with a list: it runs mid-frame and must not take memory.
    root.asleep_ = asleep;
    // Only the callback lists change. The components stay enabled, so neither onEnable nor
    // onDisable runs, and routines and repeating calls go on. The sleep mark is set before this
    // loop because schedule refuses a sleeping entity.
    for (auto& c : root.components_)
        if (c->liveEnabled_) {
            if (asleep)
                scheduler_.unschedule(*c);
            else
                scheduler_.schedule(*c);
        }
    for (size_t i = 0; i < root.children_.size(); ++i)
        setAsleep(*root.children_[i], asleep);
}

void World::updateSleepers() {
    for (size_t i = 0; i < sleepers_.size();) {
        Sleeper& s = sleepers_[i];
        Entity* root = s.root.get();
        if (!root) {
            // Gone: its slot goes to the last sleeper.
            s = sleepers_.back();
            sleepers_.pop_back();
            continue;
        }
        // The index moves on only for a root that still exists; after a removal the sleeper moved
        // into this slot is looked at next.
        ++i;
        // With the focus gone, far stays false and the tree is woken.
        const Entity* focus = s.focus.get();
        bool far = false;
        // Only active entities cost anything; an inactive one is kept awake, so that it is
        // awake the frame it is switched on near the focus.
        if (focus && root->activeInHierarchy_) {
            Vec3 d = root->transform_.position() - focus->transform().position();
            // Squares are compared to avoid a root. With radius 10, an offset of (6, 0, 8) gives
            // 100, which is not greater than 100, so the tree stays awake.
            far = d.x * d.x + d.y * d.y + d.z * d.z > s.radius * s.radius;
        }
        if (far != root->asleep_)
            setAsleep(*root, far);
    }
}

void World::openUrl(const std::string& url) {
    log_.info("Opening URL: " + url);
    if (!platform_.headless && platform_.openUrlHandler)
        platform_.openUrlHandler(url);
}

// ---------------------------------------------------------------- activation and scheduling

void World::onEntityActiveChanged(Entity& e, bool nowActive) {
    // Called when an entity's active state flips. Components are reached by index and the state is
    // checked again at each one, since a callback may add components or switch the entity off
    // midway.
    if (nowActive) {
        for (size_t i = 0; i < e.components_.size(); ++i) {
            if (!e.activeInHierarchy_)
                return;
            Component* c = e.components_[i].get();
            if (!c->created_) {
                // Set before the call, so that onCreate switching its own component or entity does
                // not lead to a second creation.
                c->created_ = true;
                c->onCreate();
            }
            if (c->enabled_ && e.activeInHierarchy_ && !c->liveEnabled_) {
                // The component counts as enabled and is listed before onEnable runs, so if that
                // callback disables it again, componentEnabledChanged finds the mark and takes it
                // off the lists properly.
                c->liveEnabled_ = true;
                scheduler_.schedule(*c);
                c->onEnable();
            }
        }
    } else {
        for (size_t i = 0; i < e.components_.size(); ++i) {
            Component* c = e.components_[i].get();
            // Deactivation ends the routines of disabled components too. Disabling a single
            // component, as in componentEnabledChanged, leaves its routines running.
            scheduler_.stopRoutines(*c);
            if (c->liveEnabled_) {
                c->liveEnabled_ = false;
                scheduler_.unschedule(*c);
                c->onDisable();
            }
        }
    }
}

void World::componentEnabledChanged(Component& c) {
    Entity::structureChanged();
    // On an inactive entity the new setting just waits; onEntityActiveChanged reads enabled_ when
    // the entity is switched on.
    if (!c.entity_->activeInHierarchy_)
        return;
    if (c.enabled_ && !c.liveEnabled_) {
        if (!c.created_) {
            c.created_ = true;
            c.onCreate();
        }
        c.liveEnabled_ = true;
        scheduler_.schedule(c);
        c.onEnable();
    } else if (!c.enabled_ && c.liveEnabled_) {
        c.liveEnabled_ = false;
        scheduler_.unschedule(c);
        c.onDisable();
    }
}

// ---------------------------------------------------------------- the frame

void World::frame(double realSeconds) {
    beginFrame(realSeconds);
    runPhase(Phase::Input);
    // No fixed step and no contact reaches a component before its start.
    scheduler_.runStarts();
    while (physicsStepDue())
        physicsStep();
    // Components activated during the steps.
    scheduler_.runStarts();
    // Distances are measured after the physics steps and before the updates, so they use this
    // frame's simulated positions, and a woken component that has already started is updated in
    // this same frame.
    if (!sleepers_.empty())
        updateSleepers();
    scheduler_.runUpdates();
    scheduler_.runRoutines(false);
    scheduler_.runInvokes();
    scheduler_.runLateUpdates();
    runPhase(Phase::Animate);
    runPhase(Phase::Audio);
    runPhase(Phase::RenderScene);
    runPhase(Phase::RenderOverlay);
    runPhase(Phase::EndOfFrame);
    // Destruction, then a requested scene load.
    endFrame();
}

// Advances the clocks once per frame. For 0.5 real seconds with a cap of one third and a time
// scale of 0.5, realTime grows by the full 0.5, unscaledDeltaTime is about 0.333, and deltaTime
// and the game clock advance by about 0.167.
void World::beginFrame(double realSeconds) {
    if (realSeconds < 0)
        realSeconds = 0;
    time_.frameCount++;
    float unscaled =
        static_cast<float>(std::min(realSeconds, static_cast<double>(time_.maximumDeltaTime)));
    time_.realTime += realSeconds;
    time_.unscaledDeltaTime = unscaled;
    time_.deltaTime = unscaled * time_.timeScale;
    time_.time += time_.deltaTime;
    physicsSteps_ = 0;
    // Physics steps are due on game time.
    physicsAccumulator_ += time_.deltaTime;
}

bool World::physicsStepDue() const {
    // The factor accepts a step that rounding left a hair short: for a step of 0.02, an
    // accumulated 0.019998 is enough. With 0.05 accumulated, two steps run and 0.01 stays for
    // later frames. A fixed step of zero or less would never use up the time, so it means no steps
    // at all.
    return time_.fixedDeltaTime > 0 && physicsAccumulator_ >= time_.fixedDeltaTime * 0.9999 &&
           physicsSteps_ < kMaxPhysicsStepsPerFrame;
}

void World::physicsStep() {
    const float frameDelta = time_.deltaTime;
    physicsAccumulator_ -= time_.fixedDeltaTime;
    ++stepCount_;
    time_.fixedTime += time_.fixedDeltaTime;
    // During a step deltaTime reads as the step length, both for callbacks and for runPhase, which
    // passes it to simulate. The frame's own value is put back at the end, before updates and
    // animation need it.
    time_.deltaTime = time_.fixedDeltaTime;
    // Components activated by the previous step start before this one reaches them.
    if (scheduler_.startsPending())
        scheduler_.runStarts();
    // Callbacks come before the simulation, so what they set takes effect in this step. Contacts
    // follow it, and routines waiting for a physics step resume last, once both are done.
    scheduler_.runFixedUpdates();
    inPhysicsStep_ = true;
    runPhase(Phase::Simulate);
    inPhysicsStep_ = false;
    runPhase(Phase::DeliverContacts);
    scheduler_.runRoutines(true);
    time_.deltaTime = frameDelta;
    // A frame that falls far behind drops the steps it cannot catch up with.
    if (++physicsSteps_ == kMaxPhysicsStepsPerFrame)
        physicsAccumulator_ = 0;
}

void World::runPhase(Phase p) {
    const float dt = time_.deltaTime;
    for (Service* s : phases_[static_cast<int>(p)]) {
        switch (p) {
        case Phase::Input:
            s->pollInput(*this);
            break;
        case Phase::Simulate:
            s->simulate(*this, dt);
            break;
        case Phase::DeliverContacts:
            s->deliverContacts(*this);
            break;
        case Phase::Animate:
            s->animate(*this, dt);
            break;
        case Phase::Audio:
            s->mix(*this, dt);
            break;
        case Phase::RenderScene:
            s->renderScene(*this);
            break;
        case Phase::RenderOverlay:
            s->renderOverlay(*this);
            break;
        case Phase::EndOfFrame:
            s->endFrame(*this);
            break;
        }
    }
}

void World::addToPhases(Service& s) {
    // The phases are asked for once, here, so a service that changes its answer later is not
    // moved. Appending keeps the order of the calls within each phase.
    const Phases ph = s.phases();
    for (int i = 0; i < kPhaseCount; ++i)
        if (ph.has(static_cast<Phase>(i)))
            phases_[i].push_back(&s);
}

// Repeats the drawing phases alone: no clock advances, no callback list runs and nothing is
// presented.
void World::redraw(bool sceneOnly) {
    runPhase(Phase::RenderScene);
    if (!sceneOnly)
        runPhase(Phase::RenderOverlay);
}

void World::setApplicationPaused(bool paused) {
    // Repeated notices of the same state are dropped, so the store is flushed and the services
    // told once per change.
    if (applicationPaused_ == paused)
        return;
    applicationPaused_ = paused;
    // The platform's save point: a phone may kill a backgrounded game without warning.
    if (paused)
        store_->flush();
    for (auto& s : serviceList_)
        s->applicationPause(*this, paused);
}

void World::advance(double seconds, double step) {
    // Rounds up to whole frames: 0.25 seconds at a step of 0.1 runs 3 frames. The slack keeps a
    // quotient such as 3.0000000001 at 3 instead of 4. The step must be greater than zero.
    int frames = static_cast<int>(std::ceil(seconds / step - 1e-9));
    for (int i = 0; i < frames; ++i)
        frame(step);
}

// ---------------------------------------------------------------- destruction

void World::teardown(Entity& e) {
    // Deactivate the whole subtree first (disable callbacks), then destroy callbacks.
    if (e.activeInHierarchy_) {
        e.activeSelf_ = false;
        e.refreshActive(false);
    }
    std::vector<Entity*> nested;
    // A destroy callback can lead to another teardown while this one is still walking order_. The
    // inner one gets a list of its own, since clearing the shared one would cut the outer walk
    // short.
    std::vector<Entity*>& order = tearingDown_ ? nested : order_;
    const bool outer = !tearingDown_;
    tearingDown_ = true;
    order.clear();
    // Collecting runs no callback, so the shared walk list is safe here.
    forEachInTree(e, [&order](Entity& x) { order.push_back(&x); });
    for (size_t k = 0; k < order.size(); ++k) {
        Entity* x = order[k];
        // A disable callback may have switched something on again.
        if (x->activeInHierarchy_) {
            // The flag is cleared directly, without another round of callbacks.
            x->activeInHierarchy_ = false;
            Entity::structureChanged();
        }
        for (size_t i = 0; i < x->components_.size(); ++i) {
            Component* c = x->components_[i].get();
            // The scheduler holds plain pointers to the component, so all of them are withdrawn
            // before the destroy callback and the freeing that follows.
            scheduler_.stopRoutines(*c);
            scheduler_.cancelInvoke(*c, {});
            scheduler_.unschedule(*c);
            scheduler_.cancelStart(*c);
            // A component that was never created gets no destroy callback. Clearing the mark first
            // keeps it to a single call if teardown reaches the component again.
            if (c->created_) {
                c->created_ = false;
                c->onDestroy();
            }
        }
    }
    // Only the outermost call lowers the flag; if an inner one did, the next nested teardown would
    // take the shared list while it is in use.
    if (outer)
        tearingDown_ = false;
}

// Destroys the tree at once, callbacks included. With keepComponents they go to the spares for
// later copies; scene unloading leaves this off, so they are freed with their entities.
void World::destroyNow(Entity& e, bool keepComponents) {
    if (!e.alive_)
        return;
    teardown(e);
    Entity::structureChanged();
    // The links are cut after teardown, so callbacks still see the entity in its place.
    if (e.parent_) {
        std::erase(e.parent_->children_, &e);
        e.parent_ = nullptr;
    } else {
        entities_.removeRoot(e);
    }
    if (keepComponents)
        recycleComponents(e);
    entities_.release(e);
}

// For entities of a scene that was built but never brought to life: no callback has run, so none
// is owed, and they are not in the root list.
void World::freeStaged(Entity& e) {
    Entity::structureChanged();
    if (e.parent_) {
        std::erase(e.parent_->children_, &e);
        e.parent_ = nullptr;
    }
    entities_.release(e);
}

void World::endFrame() {
    // Destroying can queue more destruction (onDestroy callbacks); drain until empty.
    for (size_t i = 0; i < destroyQueue_.size(); ++i) {
        Entity* e = destroyQueue_[i];
        // An entry may already be gone: if a parent and its child were both requested, destroying
        // the parent takes the child along and the child's own entry is skipped.
        if (e->alive_ && e->destroyRequested_)
            destroyNow(*e, true);
    }
    destroyQueue_.clear();
    scheduler_.compact();
    // A scene's first frame is its slowest (starts, first draws): building ahead waits a frame.
    const bool firstOfScene = std::exchange(sceneFresh_, false);
    if (pendingLoad_) {
        // Lowered before loading, so that a request made by a callback during the load is kept for
        // the end of the next frame.
        pendingLoad_ = false;
        if (pendingIndex_ >= 0)
            loadSceneNow(pendingIndex_);
        else
            loadSceneNow(pendingName_);
    } else if (!firstOfScene && preparation_ && !preparation_->finished()) {
        // A short slice per frame, so the scene on screen keeps its pace.
        const auto until = std::chrono::steady_clock::now() + kPrepareSlice;
        // At least one step is made each frame, because the time is checked only after a step. A
        // single long step can therefore overrun the slice.
        while (!preparation_->step() && std::chrono::steady_clock::now() < until) {
        }
    }
}

// ---------------------------------------------------------------- scenes

void World::loadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildScenes_.size())) {
        log_.error("Scene with build index " + std::to_string(buildIndex) +
                   " is not in the build list");
        return;
    }
    // Only noted here; endFrame does the loading. A later valid request in the same frame replaces
    // this one, while an invalid one leaves it standing.
    pendingLoad_ = true;
    pendingIndex_ = buildIndex;
    pendingName_.clear();
}

void World::loadScene(std::string_view name) {
    // Names are resolved to an index right away, the first match winning if two scenes share a
    // name.
    for (size_t i = 0; i < buildScenes_.size(); ++i)
        if (buildScenes_[i].name == name) {
            loadScene(static_cast<int>(i));
            return;
        }
    log_.error("Scene '" + std::string(name) + "' is not in the build list");
}

// Loads at once, without waiting for the frame to end. On false the current scene is still in
// place and lastLoadError_ says why.
bool World::loadSceneNow(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildScenes_.size())) {
        lastLoadError_ =
            "Scene with build index " + std::to_string(buildIndex) + " is not in the build list";
        log_.error(lastLoadError_);
        return false;
    }
    return loadSceneFile(buildScenes_[static_cast<size_t>(buildIndex)], buildIndex);
}

void World::prepareScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildScenes_.size()))
        return;
    std::string file = assetDir_ + "/scenes/" + buildScenes_[static_cast<size_t>(buildIndex)].file;
    // Asking again for the same scene keeps the progress already made.
    if (preparation_ && preparation_->file() == file)
        return;
    // The old preparation is dropped before the new one is constructed, so that two half-built
    // scenes do not exist side by side.
    preparation_.reset();
    preparation_ = std::make_unique<ScenePreparation>(*this, std::move(file));
}

void World::readSceneAhead(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildScenes_.size()))
        return;
    // Replaces an earlier read-ahead. The next loadSceneFile takes it, whichever scene that loads.
    readAhead_ = std::make_unique<SceneReadAhead>(
        assetDir_ + "/scenes/" + buildScenes_[static_cast<size_t>(buildIndex)].file,
        assetDir_ + "/templates/");
}

bool World::scenePrepared() const {
    // With no preparation under way there is nothing to wait for, so the answer is true.
    return !preparation_ || preparation_->finished();
}

bool World::loadSceneNow(std::string_view name) {
    for (size_t i = 0; i < buildScenes_.size(); ++i)
        if (buildScenes_[i].name == name)
            return loadSceneNow(static_cast<int>(i));
    lastLoadError_ = "Scene '" + std::string(name) + "' is not in the build list";
    log_.error(lastLoadError_);
    return false;
}

void World::unloadScene() {
    // Services hear of the unloading while all the old entities still stand.
    for (auto& s : serviceList_)
        s->sceneUnloading(*this);
    // Walked as a copy, since destruction edits the real list. Each root is checked for being
    // alive because a destroy callback may already have destroyed another one.
    std::vector<Entity*> roots = entities_.roots();
    for (auto* r : roots)
        if (!r->persistent_ && r->alive_)
            destroyNow(*r);
    // Destruction requests made for the old scene are void now.
    destroyQueue_.erase(std::remove_if(destroyQueue_.begin(), destroyQueue_.end(),
                                       [](Entity* e) { return !e->alive_; }),
                        destroyQueue_.end());
    scheduler_.compact();
}

bool World::commitScene(std::vector<Entity*> staged, std::string name, int index) {
    // Platform save point: progress is never lost across a scene change.
    store_->flush();
    // The new scene is fully built by now, which is why a failed build can leave the old one
    // playing.
    unloadScene();
    sceneName_ = std::move(name);
    sceneIndex_ = index;
    // All trees become live roots before any is activated, so the first creation callback can find
    // every entity of the scene.
    for (auto* r : staged) {
        forEachInTree(*r, [](Entity& x) { x.live_ = true; });
        entities_.addRoot(*r);
    }
    // Every entity exists before the first creation callback runs.
    for (auto* r : staged)
        if (r->alive_)
            r->refreshActive(true);
    lastLoadError_.clear();
    // Tells the next endFrame to skip its slice of preparation work.
    sceneFresh_ = true;
    // Listeners and services are told after creation and enable callbacks have run, but the queued
    // starts wait for the next runStarts.
    sceneLoadedEvent_.raise(sceneName_, sceneIndex_);
    for (auto& s : serviceList_)
        s->sceneLoaded(*this);
    return true;
}

bool World::loadSceneFile(const SceneInfo& info, int index) {
    // Taken out of the member whether or not it matches, so an unused read-ahead is dropped when
    // this load ends.
    std::unique_ptr<SceneReadAhead> ahead = std::move(readAhead_);
    std::string file = assetDir_ + "/scenes/" + info.file;
    std::string text;
    if (!SceneLoader::readFile(file, text)) {
        lastLoadError_ = "cannot read scene file " + file;
        log_.error(lastLoadError_);
        return false;
    }
    if (preparation_ && preparation_->file() == file) {
        // Built ahead while the scene before played: only bringing it to life is left.
        std::unique_ptr<ScenePreparation> prepared = std::move(preparation_);
        // The preparation is checked against the text just read. If it yields nothing, the load
        // goes on to the slower ways below.
        std::vector<Entity*> staged = prepared->take(text);
        prepared.reset();
        if (!staged.empty())
            return commitScene(std::move(staged), info.name, index);
    }
    if (ahead && ahead->file() == file) {
        std::string error;
        bool used = false;
        std::vector<Entity*> staged = SceneLoader::buildReadAhead(*this, *ahead, text, error, used);
        // When the read-ahead was used, its outcome is final, error included; otherwise the scene
        // is built from the text.
        if (used)
            return loadBuiltScene(std::move(staged), error, info.name, index);
    }
    return loadSceneFromText(text, info.name, index, file);
}

bool World::loadSceneFromText(std::string_view json, std::string name, int buildIndex,
                              std::string label) {
    std::string error;
    std::vector<Entity*> staged = SceneLoader::buildScene(*this, json, label, error);
    return loadBuiltScene(std::move(staged), error, std::move(name), buildIndex);
}

bool World::loadBuiltScene(std::vector<Entity*> staged, const std::string& error, std::string name,
                           int buildIndex) {
    // Failure is judged by the error text, not by an empty list, so a scene without entities still
    // loads.
    if (!error.empty()) {
        lastLoadError_ = error;
        log_.error("Scene load failed: " + lastLoadError_);
        return false;
    }
    return commitScene(std::move(staged), std::move(name), buildIndex);
}

// Returns the one shared original for a name, building it on first use. In templates_ a null entry
// means the build is still going on. Failures always set lastLoadError_, while quietLoads_ only
// keeps them out of the log.
Entity* World::loadTemplate(const std::string& name) {
    auto it = templates_.find(name);
    if (it != templates_.end()) {
        if (!it->second) {
            // Still being built: a field of the template names the template itself.
            lastLoadError_ = "template '" + name + "' refers to itself while it is being loaded";
        }
        return it->second;
    }
    // The name becomes part of a file path, so it is checked before the path is put together.
    if (!SceneLoader::safeAssetName(name)) {
        lastLoadError_ = "bad template name '" + name + "'";
        if (!quietLoads_)
            log_.error(lastLoadError_);
        return nullptr;
    }
    std::string file = assetDir_ + "/templates/" + name + ".json";
    std::string text;
    if (!SceneLoader::readFile(file, text)) {
        lastLoadError_ = "cannot read template file " + file;
        if (!quietLoads_)
            log_.error(lastLoadError_);
        return nullptr;
    }
    // Mark it first so a template that refers to itself does not recurse forever.
    templates_[name] = nullptr;
    std::string error;
    Entity* root = SceneLoader::buildTemplate(*this, text, file, *templateHolder_, error);
    if (!root) {
        // The null mark has to go, or the next request would be reported as a self-reference
        // instead of trying the file again.
        templates_.erase(name);
        lastLoadError_ = error;
        if (!quietLoads_)
            log_.error("Template load failed: " + lastLoadError_);
        return nullptr;
    }
    // Stored by name, not through the earlier iterator, which pointed at the end of the map.
    templates_[name] = root;
    return root;
}

} // namespace td
