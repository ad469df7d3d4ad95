#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/EntityStore.h"
#include "platform/core/Event.h"
#include "platform/core/Log.h"
#include "platform/core/PlatformState.h"
#include "platform/core/Random.h"
#include "platform/core/Registry.h"
#include "platform/core/SceneLoader.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Service.h"
#include "platform/core/Store.h"
#include "platform/core/Time.h"

namespace td {

/// One scene of the build list.
struct SceneInfo {
    std::string name;
    std::string file;
};

/// The engine: the frame and its phases, time, scenes and services, with the entity store
/// (`EntityStore`), the scheduler of starts, callbacks, routines and repeating calls
/// (`Scheduler`) and the scene loader (`SceneLoader`) as its parts. Tests create as many
/// worlds as they like.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- component types
    TypeRegistry& types() { return types_; }

    // --- entities
    /// Creates an empty active entity (a root when `parent` is null).
    Entity& createEntity(std::string name = "Entity", Entity* parent = nullptr);
    /// Copies `original` and its children (references inside the copy point into the copy).
    /// Without a parent the copy is a separate root. Keeps the original's local transform.
    Entity& instantiate(const Entity& original, Entity* parent = nullptr);
    /// As above, placed at a world position and rotation.
    Entity& instantiate(const Entity& original, Vec3 position, Quat rotation,
                        Entity* parent = nullptr);
    /// Makes the memory of one copy of `original` now and keeps it for later copies, so that
    /// the first copy made in play takes nothing from the heap. No callback runs.
    void prepareCopy(const Entity& original);
    /// Makes the memory of one copy of `original` and keeps it standing, out of the game and
    /// with no callback, until `releaseCopy`: copies prepared meanwhile get memory of their own.
    Entity& holdCopy(const Entity& original);
    /// Puts the memory of a copy made by `holdCopy` back for later copies.
    void releaseCopy(Entity& copy);
    /// Destroys the entity and its children at the end of the frame.
    void destroy(Entity& e);
    /// How many destructions have been requested in any world so far: when it has not moved,
    /// no entity became doomed in the meantime.
    static uint64_t destroyRequests() { return destroyRequests_; }
    /// Replaces `out` with the transforms marked by `Transform::watch` that changed since the
    /// last call, each once; transforms below them moved with them.
    void takeMovedTransforms(std::vector<Transform*>& out);
    /// Keeps the entity's root alive across scene loads.
    void dontDestroyOnLoad(Entity& e);
    /// Lets `root` and everything below it sleep while it is active and farther than `radius`
    /// from `focus` (checked once a frame, before the per-frame calls): a sleeping entity's
    /// components get no per-frame, late or fixed-step calls. Starts, routines, repeating
    /// calls and contacts still reach them. Ends when `root` is destroyed.
    void sleepWhenFar(Entity& root, const Entity& focus, float radius);
    /// Puts `root` and everything below it to sleep, or wakes them.
    void setAsleep(Entity& root, bool asleep);
    /// An active entity with this tag, or null.
    Entity* findWithTag(std::string_view tag) const { return entities_.findWithTag(tag); }
    /// Every active entity with this tag.
    void findAllWithTag(std::string_view tag, std::vector<Entity*>& out) const {
        entities_.findAllWithTag(tag, out);
    }
    /// An active entity by path from a root ("Canvas/HUD/Score"; a leading '/' is allowed).
    Entity* find(std::string_view path) const { return entities_.find(path); }
    /// The same, inactive entities too.
    Entity* findAny(std::string_view path) const { return entities_.find(path, false); }
    /// The first component of class T on an active entity, or null.
    template <class T> T* findObjectOfType() const;
    /// Every component of class T on active entities.
    template <class T> void findObjectsOfType(std::vector<T*>& out) const;
    /// Root entities of the running game, in creation order.
    std::vector<Entity*> roots() const { return entities_.roots(); }
    /// Number of live entities (not templates).
    size_t liveEntityCount() const { return entities_.liveCount(); }

    // --- time
    const Time& time() const { return time_; }
    /// How far the game clock has gone from the last physics step toward the next, 0 to 1.
    /// Rendering places moving bodies that far between their last two physics states.
    float physicsStepFraction() const {
        if (!(time_.fixedDeltaTime > 0))
            return 1;
        const double f = physicsAccumulator_ / time_.fixedDeltaTime;
        return static_cast<float>(f < 0 ? 0 : (f > 1 ? 1 : f));
    }
    void setTimeScale(float s) { time_.timeScale = s < 0 ? 0 : s; }
    void setFixedDeltaTime(float dt) { time_.fixedDeltaTime = dt; }
    /// Physics steps run so far.
    uint64_t physicsStepCount() const { return stepCount_; }

    // --- the frame
    /// Runs one frame that took `realSeconds` of real time.
    void frame(double realSeconds);
    /// Runs frames of `step` seconds until `seconds` of real time have passed.
    void advance(double seconds, double step = 1.0 / 60.0);
    /// True inside a physics step (the world is locked for Bullet).
    bool insidePhysicsStep() const { return inPhysicsStep_; }
    /// Draws the current state again without advancing anything: the scene, and the overlays
    /// too unless `sceneOnly` (screenshots, captures).
    void redraw(bool sceneOnly = false);
    /// The application goes to the background (true) or comes back (false): the store is
    /// saved on the way out, then every service hears it.
    void setApplicationPaused(bool paused);
    bool applicationPaused() const { return applicationPaused_; }
    /// False when nothing the world holds is ever drawn (the app runs without a renderer):
    /// components of types marked `drawnOnly` then get no per-frame calls. Set it before the
    /// first scene loads.
    bool drawsFrames() const { return drawsFrames_; }
    void setDrawsFrames(bool on) { drawsFrames_ = on; }
    /// False when nothing the world plays is ever heard (no sound card, and nobody pulls the
    /// mix): what only sets how loud a sound is may then be left out. Set by the audio module.
    bool hearsSound() const { return hearsSound_; }
    void setHearsSound(bool on) { hearsSound_ = on; }

    // --- scenes
    /// Sets the build list: index i is scenes[i].
    void setBuildScenes(std::vector<SceneInfo> scenes) { buildScenes_ = std::move(scenes); }
    const std::vector<SceneInfo>& buildScenes() const { return buildScenes_; }
    /// Where scenes/, templates/ and the other asset folders are.
    void setAssetDir(std::string dir) { assetDir_ = std::move(dir); }
    const std::string& assetDir() const { return assetDir_; }
    /// Asks for a scene load at the end of this frame. Unknown scenes are logged and ignored.
    void loadScene(int buildIndex);
    void loadScene(std::string_view name);
    /// Loads a scene now (between frames). Returns false and keeps the current scene on error.
    bool loadSceneNow(int buildIndex);
    bool loadSceneNow(std::string_view name);
    /// Loads a scene from JSON text now; `label` names it in errors.
    bool loadSceneFromText(std::string_view json, std::string name, int buildIndex = -1,
                           std::string label = "<text>");
    const std::string& activeSceneName() const { return sceneName_; }
    int activeSceneIndex() const { return sceneIndex_; }
    /// Raised after every scene load, with the scene's name and build index.
    Event<const std::string&, int>& sceneLoaded() { return sceneLoadedEvent_; }
    /// The text of the last load error (empty when the last load worked).
    const std::string& lastLoadError() const { return lastLoadError_; }
    /// Loads a template by name (cached), or null with the error logged.
    Entity* loadTemplate(const std::string& name);
    /// Gets build scene `buildIndex` ready while the current scene plays: at the end of each
    /// frame a short slice of the work is done (the files it needs parsed and kept, then its
    /// entities built off to the side), so loading it later only brings it to life. Unknown
    /// indices are ignored; preparing the scene already being prepared changes nothing.
    void prepareScene(int buildIndex);
    /// True when no preparation is under way (or the last one finished).
    bool scenePrepared() const;
    /// Reads and parses build scene `buildIndex` and the templates it places on a thread, for
    /// a load of it that comes soon (the first scene, while the window opens). Any other load
    /// drops it. Unknown indices are ignored.
    void readSceneAhead(int buildIndex);
    /// Template files parsed once and kept between loads.
    TemplateDocs& templateDocs() { return templateDocs_; }

    // --- services
    template <class T> T* service() const {
        const size_t slot = detail::typeSlot<std::remove_cv_t<T>>();
        return slot < services_.size() ? static_cast<T*>(services_[slot]) : nullptr;
    }
    /// Adds a service; the world owns it and runs it in the phases it names (`phases()`),
    /// after the services added there before it.
    template <class T> T& addService(std::unique_ptr<T> s) {
        T& ref = *s;
        const size_t slot = detail::typeSlot<std::remove_cv_t<T>>();
        if (services_.size() <= slot)
            services_.resize(slot + 1, nullptr);
        services_[slot] = s.get();
        addToPhases(*s);
        serviceList_.push_back(std::move(s));
        return ref;
    }
    /// Every service, in the order added.
    std::vector<Service*> servicesInOrder() const {
        std::vector<Service*> out;
        for (auto& s : serviceList_)
            out.push_back(s.get());
        return out;
    }

    // --- platform helpers
    Log& log() { return log_; }
    Random& random() { return random_; }
    SettingsStore& store() { return *store_; }
    void setStore(std::unique_ptr<SettingsStore> s) { store_ = std::move(s); }
    PlatformState& platform() { return platform_; }
    /// Opens a web address in the system browser (logged; skipped headless).
    void openUrl(const std::string& url);
    /// Asks the application to quit after this frame.
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    /// The scheduler (starts, per-frame lists, routines, repeating calls).
    Scheduler& scheduler() { return scheduler_; }
    /// The entity store.
    const EntityStore& entities() const { return entities_; }

private:
    friend class Entity;
    friend class Component;
    friend class SceneLoader;
    friend class Transform;
    void listMoved(Transform& t) { moved_.push_back(&t); }

    // The frame's phases, in the order `frame` runs them.
    void beginFrame(double realSeconds);
    bool physicsStepDue() const;
    void physicsStep();
    void runPhase(Phase p);
    void endFrame();

    void addToPhases(Service& s);
    void updateSleepers();
    void componentEnabledChanged(Component& c);
    void onEntityActiveChanged(Entity& e, bool nowActive);
    void onReparented(Entity& e, bool wasRoot);
    /// With `keepComponents` the subtree's components are kept for later copies.
    void destroyNow(Entity& e, bool keepComponents = false);
    void teardown(Entity& e);
    /// Keeps a component of a destroyed entity for a later copy: made afresh in place, it
    /// keeps the buffers of its scene fields, so a copy's fields fit without new memory.
    void recycle(std::unique_ptr<Component> c);
    /// A fresh component for a copy of `original`: a recycled one when there is one, from an
    /// earlier copy of the same original when its type holds buffers.
    std::unique_ptr<Component> freshComponent(const Component& original);
    void freeStaged(Entity& e);
    void unloadScene();
    bool loadSceneFile(const SceneInfo& info, int index);
    bool loadBuiltScene(std::vector<Entity*> staged, const std::string& error, std::string name,
                        int index);
    bool commitScene(std::vector<Entity*> staged, std::string name, int index);
    Entity& cloneTree(const Entity& original);
    void attach(Entity& root, Entity* parent, bool activate);
    void cloneInto(const Entity& src, Entity& dst);

    TypeRegistry types_;
    Log log_;
    Random random_;
    std::unique_ptr<SettingsStore> store_;
    Time time_;
    double physicsAccumulator_ = 0;
    uint64_t stepCount_ = 0;
    // A frame that falls far behind runs at most this many steps and drops the rest.
    static constexpr int kMaxPhysicsStepsPerFrame = 32;
    int physicsSteps_ = 0; // steps run in this frame
    bool inPhysicsStep_ = false;
    bool quitRequested_ = false;
    bool applicationPaused_ = false;
    bool drawsFrames_ = true;
    bool hearsSound_ = true;
    PlatformState platform_;
    // Watched transforms that changed; kept past the entities, which may still change them.
    std::vector<Transform*> moved_;

    EntityStore entities_;
    Scheduler scheduler_;
    Entity* templateHolder_ = nullptr;
    std::unordered_map<std::string, Entity*> templates_;
    TemplateDocs templateDocs_;
    std::unique_ptr<ScenePreparation> preparation_;
    std::unique_ptr<SceneReadAhead> readAhead_;
    /// Set when a scene is loaded, until the end of its first frame.
    bool sceneFresh_ = false;
    static constexpr std::chrono::microseconds kPrepareSlice{1500};
    bool quietLoads_ = false; // template loads made ahead leave errors to the load
    std::vector<Entity*> destroyQueue_;

    // Components of destroyed entities waiting for a copy to need their type, and one default
    // component per type to park the kept fields in while a component is made afresh.
    struct Spares {
        std::vector<std::unique_ptr<Component>> free;
        std::unique_ptr<Component> scratch;
        size_t made = 0; // made for copies that go back to `free`
    };
    // Most components kept in one list (of a type, or of an original).
    static constexpr size_t kMaxSpares = 4096;
    std::unordered_map<const TypeInfo*, Spares> spares_;
    // Kept components of types that hold buffers, by the original they were copied from: the
    // next copy of that original fits them exactly, however different the type's other uses
    // are. The type is part of the key, as an original may be gone and its address reused.
    struct Original {
        const Component* component;
        const TypeInfo* type;
        bool operator==(const Original&) const = default;
    };
    struct OriginalHash {
        size_t operator()(const Original& o) const {
            return std::hash<const void*>()(o.component) ^ (std::hash<const void*>()(o.type) << 1);
        }
    };
    struct Kept {
        std::vector<std::unique_ptr<Component>> free;
        size_t made = 0; // copies of the original made from anywhere but this list
    };
    std::unordered_map<Original, Kept, OriginalHash> sparesByOriginal_;
    // Scratch lists kept between calls, so copying and destroying take no memory once warm.
    // Copying never nests; a destruction that nests (a callback loading a scene) uses its own.
    std::vector<std::pair<const Entity*, Entity*>> cloneMap_;
    std::vector<std::pair<const Component*, Component*>> cloneComps_;
    std::vector<Entity*> walk_;
    /// Calls `fn` on `root` and every entity below it, on the shared scratch list: `fn` must
    /// not call back into components (which could start another walk).
    template <class Fn> void forEachInTree(Entity& root, Fn&& fn) {
        walk_.assign(1, &root);
        while (!walk_.empty()) {
            Entity* x = walk_.back();
            walk_.pop_back();
            fn(*x);
            for (auto* c : x->children_)
                walk_.push_back(c);
        }
    }
    /// Hands every component of the tree to the recycler (no callback runs).
    void recycleComponents(Entity& root);
    std::vector<Entity*> order_;
    bool tearingDown_ = false;
    /// The last answer of `findObjectOfType` per type, and the structure stamp it was found at.
    struct Found {
        uint64_t stamp = ~uint64_t{0};
        void* object = nullptr;
    };
    mutable std::vector<Found> foundByType_; // by `detail::typeSlot`
    struct Sleeper {
        EntityRef root;
        EntityRef focus;
        float radius = 0;
    };
    std::vector<Sleeper> sleepers_;
    // Worlds live on the game thread only.
    static inline uint64_t destroyRequests_ = 0;

    std::vector<SceneInfo> buildScenes_;
    std::string assetDir_ = "assets";
    std::string sceneName_;
    int sceneIndex_ = -1;
    bool pendingLoad_ = false;
    int pendingIndex_ = -1;
    std::string pendingName_;
    std::string lastLoadError_;
    Event<const std::string&, int> sceneLoadedEvent_;

    std::vector<Service*> services_; // by `detail::typeSlot`, null where none
    std::vector<std::unique_ptr<Service>> serviceList_;
    std::vector<Service*> phases_[kPhaseCount];
};

template <class T> T& Entity::addComponent() {
    const TypeInfo& info = world_.types().template findOrAdd<T>();
    return static_cast<T&>(addComponent(info.create(), info));
}

template <class T> T* World::findObjectOfType() const {
    // Starts ask for the same few types over and over (every coin of a placed segment wants
    // the HUD): the answer stands until some entity's place in the game or components change.
    const size_t slot = detail::typeSlot<std::remove_cv_t<T>>();
    if (foundByType_.size() <= slot)
        foundByType_.resize(slot + 1);
    Found& kept = foundByType_[slot];
    if (kept.stamp == Entity::structureStamp())
        return static_cast<T*>(kept.object);
    T* found = nullptr;
    entities_.findActive([&](Entity& e) {
        for (auto& c : e.components())
            if (auto* t = Entity::componentAs<T>(c.get())) {
                found = t;
                return true;
            }
        return false;
    });
    kept = {Entity::structureStamp(), found};
    return found;
}

template <class T> void World::findObjectsOfType(std::vector<T*>& out) const {
    entities_.forEachActive([&](Entity& e) {
        for (auto& c : e.components())
            if (auto* t = Entity::componentAs<T>(c.get()))
                out.push_back(t);
    });
}

} // namespace td
