#include "platform/core/World.h"

#include <algorithm>
#include <cmath>

namespace td {

double detail::routineClock(World& w, WaitKind kind) {
    return w.routineClock(kind);
}

void detail::stampSuspend(World& w, Routine::promise_type& p) {
    p.suspendedFrame = w.time().frameCount;
    p.suspendedStep = w.physicsStepCount();
}

namespace {
constexpr uint32_t kListBits[3] = {kCallUpdate, kCallLateUpdate, kCallFixedUpdate};
}

World::World() : store_(std::make_unique<MemoryStore>()) {
    templateHolder_ = &allocEntity("<templates>", nullptr);
    templateHolder_->activeSelf_ = false;
    for (auto& l : lists_)
        l.reserve(1024);
    startQueue_.reserve(256);
    routines_.reserve(256);
    invokes_.reserve(64);
    destroyQueue_.reserve(64);
}

World::~World() {
    // Tear everything down with callbacks while the world is still whole.
    for (auto& r : routines_)
        if (!r.dead && r.handle)
            r.handle.destroy();
    routines_.clear();
    std::vector<Entity*> roots = rootList_;
    for (auto* e : roots)
        destroyNow(*e);
    serviceList_.clear();
    services_.clear();
}

// ---------------------------------------------------------------- entities

Entity& World::allocEntity(std::string name, Entity* parent) {
    Entity* e;
    if (!freeSlots_.empty()) {
        e = slots_[freeSlots_.back()].get();
        freeSlots_.pop_back();
    } else {
        slots_.push_back(std::make_unique<Entity>(*this, static_cast<uint32_t>(slots_.size())));
        e = slots_.back().get();
    }
    e->alive_ = true;
    e->name_ = std::move(name);
    if (parent) {
        e->parent_ = parent;
        parent->children_.push_back(e);
    }
    return *e;
}

void World::onReparented(Entity& e, bool wasRoot) {
    if (!e.live_)
        return;
    bool isRoot = e.parent_ == nullptr;
    if (wasRoot && !isRoot)
        std::erase(rootList_, &e);
    else if (!wasRoot && isRoot)
        rootList_.push_back(&e);
}

Entity& World::createEntity(std::string name, Entity* parent) {
    Entity& e = allocEntity(std::move(name), nullptr);
    e.live_ = true;
    if (parent) {
        e.parent_ = parent;
        parent->children_.push_back(&e);
        e.live_ = parent->live_;
    } else {
        rootList_.push_back(&e);
    }
    if (e.live_)
        e.refreshActive(parent ? parent->activeInHierarchy_ : true);
    return e;
}

void World::cloneInto(const Entity& src, Entity& dst,
                      std::unordered_map<const Entity*, Entity*>& map,
                      std::vector<std::pair<const Component*, Component*>>& comps) {
    map[&src] = &dst;
    dst.name_ = src.name_;
    dst.tag_ = src.tag_;
    dst.layer_ = src.layer_;
    dst.activeSelf_ = src.activeSelf_;
    dst.transform_.localPos_ = src.transform_.localPos_;
    dst.transform_.localRot_ = src.transform_.localRot_;
    dst.transform_.localScale_ = src.transform_.localScale_;
    for (auto& c : src.components_) {
        const TypeInfo& info = *c->type_;
        std::unique_ptr<Component> copy = info.create();
        Component& ref = *copy;
        ref.entity_ = &dst;
        ref.world_ = this;
        ref.type_ = &info;
        ref.enabled_ = c->enabled_;
        dst.components_.push_back(std::move(copy));
        comps.emplace_back(c.get(), &ref);
    }
    for (auto* ch : src.children_) {
        Entity& d = allocEntity(ch->name_, &dst);
        cloneInto(*ch, d, map, comps);
    }
}

namespace {
struct MapClone : CloneContext {
    const std::unordered_map<const Entity*, Entity*>& map;
    explicit MapClone(const std::unordered_map<const Entity*, Entity*>& m) : map(m) {}
    Entity* remap(Entity* e) const override {
        auto it = map.find(e);
        return it == map.end() ? e : it->second;
    }
};

} // namespace

Entity& World::cloneTree(const Entity& original) {
    std::unordered_map<const Entity*, Entity*> map;
    std::vector<std::pair<const Component*, Component*>> comps;
    Entity& root = allocEntity(original.name_, nullptr);
    cloneInto(original, root, map, comps);
    MapClone ctx(map);
    for (auto& [src, dst] : comps)
        for (auto& f : src->type_->fields)
            f.copy(*src, *dst, ctx);
    return root;
}

void World::attach(Entity& root, Entity* parent, bool activate) {
    bool live = parent ? parent->live_ : true;
    std::vector<Entity*> stack{&root};
    while (!stack.empty()) {
        Entity* x = stack.back();
        stack.pop_back();
        x->live_ = live;
        for (auto* c : x->children_)
            stack.push_back(c);
    }
    if (parent) {
        root.parent_ = parent;
        parent->children_.push_back(&root);
    } else if (live) {
        rootList_.push_back(&root);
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
    attach(root, parent, false);
    // Placed before any callback sees the copy.
    root.transform_.setPosition(position);
    root.transform_.setRotation(rotation);
    if (root.live_)
        root.refreshActive(parent ? parent->activeInHierarchy_ : true);
    return root;
}

void World::destroy(Entity& e) {
    if (!e.alive_ || e.destroyRequested_)
        return;
    e.destroyRequested_ = true;
    destroyQueue_.push_back(&e);
}

void World::dontDestroyOnLoad(Entity& e) {
    e.root().persistent_ = true;
}

Entity* World::findWithTag(std::string_view tag) const {
    for (auto& e : slots_)
        if (e->alive_ && e->activeInHierarchy_ && e->tag_ == tag)
            return e.get();
    return nullptr;
}

void World::findAllWithTag(std::string_view tag, std::vector<Entity*>& out) const {
    for (auto& e : slots_)
        if (e->alive_ && e->activeInHierarchy_ && e->tag_ == tag)
            out.push_back(e.get());
}

Entity* World::find(std::string_view path) const {
    if (!path.empty() && path[0] == '/')
        path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    for (auto* r : rootList_)
        if (r->name_ == first && r->alive_) {
            Entity* e = r->find(rest);
            if (e && e->activeInHierarchy_)
                return e;
        }
    return nullptr;
}

std::vector<Entity*> World::roots() const {
    return rootList_;
}

size_t World::liveEntityCount() const {
    size_t n = 0;
    for (auto& e : slots_)
        if (e->alive_ && e->live_)
            ++n;
    return n;
}

void PlatformState::placePicture(int w, int h) {
    drawableWidth = w;
    drawableHeight = h;
    viewX = 0;
    viewY = 0;
    screenWidth = w;
    screenHeight = h;
    const bool landscape = orientation.rfind("Landscape", 0) == 0;
    if (landscape && w > 0 && h > w) {
        screenHeight = std::max(1, static_cast<int>(std::lround(w * 9.0 / 16.0)));
        viewY = (h - screenHeight) / 2;
    }
}

Vec2 PlatformState::windowToPicture(float x, float y, int windowW, int windowH) const {
    const float fw = static_cast<float>(fullWidth()), fh = static_cast<float>(fullHeight());
    float sx = windowW > 0 ? fw / static_cast<float>(windowW) : 1;
    float sy = windowH > 0 ? fh / static_cast<float>(windowH) : 1;
    return {x * sx - static_cast<float>(viewX), fh - y * sy - static_cast<float>(viewY)};
}

void World::openUrl(const std::string& url) {
    log_.info("Opening URL: " + url);
    if (!platform_.headless && platform_.openUrlHandler)
        platform_.openUrlHandler(url);
}

// ---------------------------------------------------------------- activation and scheduling

void World::onEntityActiveChanged(Entity& e, bool nowActive) {
    if (nowActive) {
        for (size_t i = 0; i < e.components_.size(); ++i) {
            if (!e.activeInHierarchy_)
                return;
            Component* c = e.components_[i].get();
            if (!c->created_) {
                c->created_ = true;
                c->onCreate();
            }
            if (c->enabled_ && e.activeInHierarchy_ && !c->liveEnabled_) {
                c->liveEnabled_ = true;
                scheduleComponent(*c);
                c->onEnable();
            }
        }
    } else {
        for (size_t i = 0; i < e.components_.size(); ++i) {
            Component* c = e.components_[i].get();
            stopRoutines(*c);
            if (c->liveEnabled_) {
                c->liveEnabled_ = false;
                unscheduleComponent(*c);
                c->onDisable();
            }
        }
    }
}

void World::componentEnabledChanged(Component& c) {
    if (!c.entity_->activeInHierarchy_)
        return;
    if (c.enabled_ && !c.liveEnabled_) {
        if (!c.created_) {
            c.created_ = true;
            c.onCreate();
        }
        c.liveEnabled_ = true;
        scheduleComponent(c);
        c.onEnable();
    } else if (!c.enabled_ && c.liveEnabled_) {
        c.liveEnabled_ = false;
        unscheduleComponent(c);
        c.onDisable();
    }
}

void World::scheduleComponent(Component& c) {
    if (!c.started_ && !c.queuedStart_) {
        c.queuedStart_ = true;
        startQueue_.push_back(&c);
    }
    for (int k = 0; k < 3; ++k)
        if ((c.type_->callbacks & kListBits[k]) && c.listIndex_[k] < 0) {
            c.listIndex_[k] = static_cast<int32_t>(lists_[k].size());
            lists_[k].push_back(&c);
        }
}

void World::unscheduleComponent(Component& c) {
    for (int k = 0; k < 3; ++k)
        if (c.listIndex_[k] >= 0) {
            lists_[k][static_cast<size_t>(c.listIndex_[k])] = nullptr;
            c.listIndex_[k] = -1;
            listDirty_[k] = true;
        }
}

void World::compactLists() {
    for (int k = 0; k < 3; ++k) {
        if (!listDirty_[k])
            continue;
        auto& l = lists_[k];
        size_t w = 0;
        for (size_t r = 0; r < l.size(); ++r)
            if (l[r]) {
                l[r]->listIndex_[k] = static_cast<int32_t>(w);
                l[w++] = l[r];
            }
        l.resize(w);
        listDirty_[k] = false;
    }
}

// ---------------------------------------------------------------- the frame

void World::frame(double realSeconds) {
    if (realSeconds < 0)
        realSeconds = 0;
    time_.frameCount++;
    float unscaled =
        static_cast<float>(std::min(realSeconds, static_cast<double>(time_.maximumDeltaTime)));
    time_.realTime += realSeconds;
    time_.unscaledDeltaTime = unscaled;
    time_.deltaTime = unscaled * time_.timeScale;
    time_.time += time_.deltaTime;

    // 1. Input.
    for (auto& s : serviceList_)
        s->pollInput(*this);

    // 2. Physics steps due, on game time.
    physicsAccumulator_ += time_.deltaTime;
    const float frameDelta = time_.deltaTime;
    int guard = 0;
    while (time_.fixedDeltaTime > 0 && physicsAccumulator_ >= time_.fixedDeltaTime * 0.9999 &&
           guard++ < 32) {
        physicsAccumulator_ -= time_.fixedDeltaTime;
        ++stepCount_;
        time_.fixedTime += time_.fixedDeltaTime;
        time_.deltaTime = time_.fixedDeltaTime;
        runList(kFixedList);
        inPhysicsStep_ = true;
        for (auto& s : serviceList_)
            s->physicsStep(*this, time_.fixedDeltaTime);
        inPhysicsStep_ = false;
        runRoutines(true);
        time_.deltaTime = frameDelta;
    }
    if (guard >= 32)
        physicsAccumulator_ = 0;

    // 3. Starts.
    runStarts();
    // 4. Per-frame calls, routines, repeating calls.
    runList(kUpdateList);
    runRoutines(false);
    runInvokes();
    // 5. Late per-frame calls.
    runList(kLateList);
    // 6. Animation and rendering.
    for (auto& s : serviceList_)
        s->animate(*this, time_.deltaTime);
    for (auto& s : serviceList_)
        s->render(*this);
    for (auto& s : serviceList_)
        s->postRender(*this);
    // 7. Destruction, then a requested scene load.
    endFrame();
}

void World::advance(double seconds, double step) {
    int frames = static_cast<int>(std::ceil(seconds / step - 1e-9));
    for (int i = 0; i < frames; ++i)
        frame(step);
}

void World::runStarts() {
    for (size_t i = 0; i < startQueue_.size(); ++i) {
        Component* c = startQueue_[i];
        if (!c)
            continue;
        startQueue_[i] = nullptr;
        c->queuedStart_ = false;
        if (!c->started_ && c->liveEnabled_) {
            c->started_ = true;
            c->start();
        }
    }
    startQueue_.clear();
}

void World::runList(ListKind k) {
    auto& l = lists_[k];
    for (size_t i = 0; i < l.size(); ++i) {
        Component* c = l[i];
        if (!c || !c->started_)
            continue;
        switch (k) {
        case kUpdateList:
            c->update();
            break;
        case kLateList:
            c->lateUpdate();
            break;
        case kFixedList:
            c->fixedUpdate();
            break;
        }
    }
    compactLists();
}

// ---------------------------------------------------------------- routines

RoutineId World::startRoutine(Component& owner, Routine r) {
    Routine::Handle h = r.release();
    if (!h)
        return {};
    if (!owner.entity_->activeInHierarchy_) {
        // Routines cannot start on inactive entities.
        h.destroy();
        return {};
    }
    h.promise().world = this;
    uint64_t id = nextRoutineId_++;
    routines_.push_back({h, &owner, id, false});
    resume(routines_.back());
    return {id};
}

void World::resume(RoutineSlot& slotRef) {
    // The slot vector may grow while the routine runs; keep what we need by value.
    Routine::Handle h = slotRef.handle;
    uint64_t id = slotRef.id;
    Routine::Handle prev = runningRoutine_;
    runningRoutine_ = h;
    ++routineDepth_;
    h.promise().wait = WaitKind::None;
    h.resume();
    --routineDepth_;
    runningRoutine_ = prev;
    for (auto& s : routines_)
        if (s.id == id) {
            if (h.done() || s.dead) {
                h.destroy();
                s.handle = {};
                s.dead = true;
                routinesDirty_ = true;
            }
            break;
        }
}

void World::runRoutines(bool physicsStep) {
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        if (routines_[i].dead)
            continue;
        auto& p = routines_[i].handle.promise();
        bool due = false;
        if (physicsStep) {
            due = p.wait == WaitKind::NextPhysicsStep && p.suspendedStep < stepCount_;
        } else if (p.suspendedFrame < time_.frameCount) {
            switch (p.wait) {
            case WaitKind::NextFrame:
                due = true;
                break;
            case WaitKind::Seconds:
                due = time_.time >= p.wakeAt - 1e-9;
                break;
            case WaitKind::RealSeconds:
                due = time_.realTime >= p.wakeAt - 1e-9;
                break;
            default:
                break;
            }
        }
        if (due)
            resume(routines_[i]);
    }
    if (routinesDirty_ && routineDepth_ == 0) {
        std::erase_if(routines_, [](const RoutineSlot& s) { return s.dead; });
        routinesDirty_ = false;
    }
}

void World::stopRoutine(Component& owner, RoutineId id) {
    for (auto& s : routines_)
        if (s.id == id.value && s.owner == &owner && !s.dead) {
            s.dead = true;
            routinesDirty_ = true;
            if (s.handle != runningRoutine_ && s.handle) {
                s.handle.destroy();
                s.handle = {};
            }
        }
}

void World::stopRoutines(Component& owner) {
    for (auto& s : routines_)
        if (s.owner == &owner && !s.dead) {
            s.dead = true;
            routinesDirty_ = true;
            // A routine that stops itself is destroyed once it suspends (see resume).
            if (s.handle && s.handle != runningRoutine_) {
                s.handle.destroy();
                s.handle = {};
            }
        }
}

// ---------------------------------------------------------------- repeating calls

void World::addInvoke(Component& c, std::string_view method, float delay, float period) {
    const MethodInfo* m = c.type_->method(method);
    if (!m || m->arg != ArgKind::None) {
        log_.error("Trying to invoke method " + c.type_->name + "." + std::string(method) +
                   " that has no operation without arguments by that name");
        return;
    }
    invokes_.push_back({&c, m, time_.time + std::max(0.0f, delay), period, false});
}

void World::cancelInvoke(Component& c, std::string_view method) {
    for (auto& s : invokes_)
        if (s.owner == &c && !s.dead && (method.empty() || s.method->name == method)) {
            s.dead = true;
            invokesDirty_ = true;
        }
}

bool World::isInvoking(const Component& c, std::string_view method) const {
    for (auto& s : invokes_)
        if (s.owner == &c && !s.dead && (method.empty() || s.method->name == method))
            return true;
    return false;
}

void World::runInvokes() {
    size_t n = invokes_.size();
    for (size_t i = 0; i < n; ++i) {
        if (invokes_[i].dead || time_.time < invokes_[i].next - 1e-9)
            continue;
        Component* owner = invokes_[i].owner;
        const MethodInfo* m = invokes_[i].method;
        if (invokes_[i].period < 0) {
            invokes_[i].dead = true;
            invokesDirty_ = true;
        } else {
            // A period of 0 calls once per frame.
            invokes_[i].next =
                invokes_[i].period > 0 ? invokes_[i].next + invokes_[i].period : time_.time + 1e-6;
        }
        m->call(*owner, Value{});
    }
    if (invokesDirty_) {
        std::erase_if(invokes_, [](const InvokeSlot& s) { return s.dead; });
        invokesDirty_ = false;
    }
}

// ---------------------------------------------------------------- destruction

void World::teardown(Entity& e) {
    // Deactivate the whole subtree first (disable callbacks), then destroy callbacks.
    if (e.activeInHierarchy_) {
        e.activeSelf_ = false;
        e.refreshActive(false);
    }
    std::vector<Entity*> stack{&e};
    std::vector<Entity*> order;
    while (!stack.empty()) {
        Entity* x = stack.back();
        stack.pop_back();
        order.push_back(x);
        for (auto* c : x->children_)
            stack.push_back(c);
    }
    for (auto* x : order) {
        x->activeInHierarchy_ = false;
        for (size_t i = 0; i < x->components_.size(); ++i) {
            Component* c = x->components_[i].get();
            stopRoutines(*c);
            cancelInvoke(*c, {});
            unscheduleComponent(*c);
            if (c->queuedStart_) {
                std::replace(startQueue_.begin(), startQueue_.end(), c,
                             static_cast<Component*>(nullptr));
                c->queuedStart_ = false;
            }
            if (c->created_) {
                c->created_ = false;
                c->onDestroy();
            }
        }
    }
}

void World::releaseSlot(Entity& e) {
    for (auto* c : e.children_)
        releaseSlot(*c);
    e.children_.clear();
    e.components_.clear();
    e.alive_ = false;
    e.generation_++;
    e.reset();
    freeSlots_.push_back(e.slot_);
}

void World::destroyNow(Entity& e) {
    if (!e.alive_)
        return;
    teardown(e);
    if (e.parent_) {
        std::erase(e.parent_->children_, &e);
        e.parent_ = nullptr;
    } else {
        std::erase(rootList_, &e);
    }
    releaseSlot(e);
}

void World::freeStaged(Entity& e) {
    if (e.parent_) {
        std::erase(e.parent_->children_, &e);
        e.parent_ = nullptr;
    }
    releaseSlot(e);
}

void World::endFrame() {
    // Destroying can queue more destruction (onDestroy callbacks); drain until empty.
    for (size_t i = 0; i < destroyQueue_.size(); ++i) {
        Entity* e = destroyQueue_[i];
        if (e->alive_ && e->destroyRequested_)
            destroyNow(*e);
    }
    destroyQueue_.clear();
    compactLists();
    if (pendingLoad_) {
        pendingLoad_ = false;
        if (pendingIndex_ >= 0)
            loadSceneNow(pendingIndex_);
        else
            loadSceneNow(pendingName_);
    }
}

// ---------------------------------------------------------------- scenes

void World::loadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildScenes_.size())) {
        log_.error("Scene with build index " + std::to_string(buildIndex) +
                   " is not in the build list");
        return;
    }
    pendingLoad_ = true;
    pendingIndex_ = buildIndex;
    pendingName_.clear();
}

void World::loadScene(std::string_view name) {
    for (size_t i = 0; i < buildScenes_.size(); ++i)
        if (buildScenes_[i].name == name) {
            loadScene(static_cast<int>(i));
            return;
        }
    log_.error("Scene '" + std::string(name) + "' is not in the build list");
}

bool World::loadSceneNow(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildScenes_.size())) {
        lastLoadError_ =
            "Scene with build index " + std::to_string(buildIndex) + " is not in the build list";
        log_.error(lastLoadError_);
        return false;
    }
    return loadSceneFile(buildScenes_[static_cast<size_t>(buildIndex)], buildIndex);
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
    for (auto& s : serviceList_)
        s->sceneUnloading(*this);
    std::vector<Entity*> roots = rootList_;
    for (auto* r : roots)
        if (!r->persistent_ && r->alive_)
            destroyNow(*r);
    // Destruction requests made for the old scene are void now.
    destroyQueue_.erase(std::remove_if(destroyQueue_.begin(), destroyQueue_.end(),
                                       [](Entity* e) { return !e->alive_; }),
                        destroyQueue_.end());
    compactLists();
}

bool World::commitScene(std::vector<Entity*> staged, std::string name, int index) {
    // Platform save point: progress is never lost across a scene change.
    store_->flush();
    unloadScene();
    sceneName_ = std::move(name);
    sceneIndex_ = index;
    std::vector<Entity*> stack;
    for (auto* r : staged) {
        stack.assign(1, r);
        while (!stack.empty()) {
            Entity* x = stack.back();
            stack.pop_back();
            x->live_ = true;
            for (auto* c : x->children_)
                stack.push_back(c);
        }
        rootList_.push_back(r);
    }
    // Every entity exists before the first creation callback runs.
    for (auto* r : staged)
        if (r->alive_)
            r->refreshActive(true);
    lastLoadError_.clear();
    sceneLoadedEvent_.raise(sceneName_, sceneIndex_);
    for (auto& s : serviceList_)
        s->sceneLoaded(*this);
    return true;
}

} // namespace td
