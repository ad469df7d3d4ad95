#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Registry.h"
#include "platform/core/Store.h"

namespace td {

class World;

/// Game time, frame time, the game clock, real time and the time scale.
struct Time {
    /// Seconds of game time since the previous frame (scaled, capped at `maximumDeltaTime`).
    float deltaTime = 0;
    /// Real seconds since the previous frame (capped, not scaled).
    float unscaledDeltaTime = 0;
    /// Game clock: seconds of game time since the game began.
    double time = 0;
    /// Real seconds since the game began.
    double realTime = 0;
    float timeScale = 1;
    /// Length of one physics step in game seconds.
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    uint64_t frameCount = 0;
    /// Game time of the last physics step.
    double fixedTime = 0;
};

/// An engine service (physics, input, rendering, audio ...) hooked into the frame.
class Service {
public:
    virtual ~Service() = default;
    /// Frame phase 1: poll input.
    virtual void pollInput(World&) {}
    /// Frame phase 2, once per physics step, after the fixed-step callbacks.
    virtual void physicsStep(World&, float) {}
    /// Frame phase 6: tweens, animation, particles advance (game time of this frame).
    virtual void animate(World&, float) {}
    /// Frame phase 6: draw.
    virtual void render(World&) {}
    /// Before the current scene is unloaded for another.
    virtual void sceneUnloading(World&) {}
    /// After a scene has been loaded and its entities created.
    virtual void sceneLoaded(World&) {}
    /// A scenario step this service understands (input injection, screenshots ...). Returns
    /// false when the step is not for it; sets `error` when it is but is malformed.
    virtual bool scenarioStep(World&, const Json&, std::string&) { return false; }
    /// After every service has rendered: present the frame (swap buffers, screenshots).
    virtual void postRender(World&) {}
    /// The application goes to the background (true) or comes back (false).
    virtual void applicationPause(World&, bool) {}
};

/// Screen, frame pacing, quality and device facts that components read and set.
struct PlatformState {
    /// Size of the game's picture in pixels: the whole drawable, or the landscape band of a
    /// portrait-shaped window (see `placePicture`).
    int screenWidth = 1280;
    int screenHeight = 720;
    /// The whole drawable (window) in pixels (0: the same as the picture), and where the
    /// picture's bottom-left corner lies in it.
    int drawableWidth = 0;
    int drawableHeight = 0;
    int viewX = 0;
    int viewY = 0;
    /// Frames per second the frame limiter aims at; -1 means no limit.
    int targetFrameRate = -1;
    /// 0 off, 1 on: wait for the display's refresh.
    int vSyncCount = 1;
    int qualityLevel = 3;
    std::vector<std::string> qualityNames = {"Very Low", "Low",       "Medium",
                                             "High",     "Very High", "Ultra"};
    /// Requested screen orientation ("LandscapeLeft" ...); the desktop window stays landscape.
    std::string orientation = "LandscapeLeft";
    /// A touch platform: steering reads touches instead of the movement action.
    bool mobile = false;
    /// Running offscreen: no window, no browser.
    bool headless = true;
    /// Opens a web address in the system browser (set by the window layer).
    std::function<void(const std::string&)> openUrlHandler;

    /// Lays the picture out in a drawable of `w` x `h`: the whole of it, except that a
    /// landscape game in a window taller than wide gets a centred 16:9 band (letterboxed), so
    /// nothing is ever squashed.
    void placePicture(int w, int h);
    /// A point of the window (SDL window coordinates, y down, window of `windowW` x `windowH`)
    /// in picture pixels from the picture's bottom-left corner.
    Vec2 windowToPicture(float x, float y, int windowW, int windowH) const;
    /// The whole drawable's size.
    int fullWidth() const { return drawableWidth > 0 ? drawableWidth : screenWidth; }
    int fullHeight() const { return drawableHeight > 0 ? drawableHeight : screenHeight; }
};

/// One scene of the build list.
struct SceneInfo {
    std::string name;
    std::string file;
};

/// The engine: every entity, the frame, time, scenes, services, the store, random and the log.
/// Tests create as many as they like.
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
    /// Destroys the entity and its children at the end of the frame.
    void destroy(Entity& e);
    /// Keeps the entity's root alive across scene loads.
    void dontDestroyOnLoad(Entity& e);
    /// An active entity with this tag, or null.
    Entity* findWithTag(std::string_view tag) const;
    /// Every active entity with this tag.
    void findAllWithTag(std::string_view tag, std::vector<Entity*>& out) const;
    /// An active entity by path from a root ("Canvas/HUD/Score").
    Entity* find(std::string_view path) const;
    /// The first component of class T on an active entity, or null.
    template <class T> T* findObjectOfType() const;
    /// Every component of class T on active entities.
    template <class T> void findObjectsOfType(std::vector<T*>& out) const;
    /// Root entities of the running game, in creation order.
    std::vector<Entity*> roots() const;
    /// Number of live entities (not templates).
    size_t liveEntityCount() const;

    // --- time
    const Time& time() const { return time_; }
    void setTimeScale(float s) { time_.timeScale = s < 0 ? 0 : s; }
    void setFixedDeltaTime(float dt) { time_.fixedDeltaTime = dt; }

    // --- the frame
    /// Runs one frame that took `realSeconds` of real time.
    void frame(double realSeconds);
    /// Runs frames of `step` seconds until `seconds` of real time have passed.
    void advance(double seconds, double step = 1.0 / 60.0);
    /// True inside a physics step (the world is locked for Bullet).
    bool insidePhysicsStep() const { return inPhysicsStep_; }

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

    // --- services
    template <class T> T* service() const {
        auto it = services_.find(typeid(T));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second);
    }
    /// Adds a service; the world owns it. Services are called in the order added.
    template <class T> T& addService(std::unique_ptr<T> s) {
        T& ref = *s;
        services_[typeid(T)] = s.get();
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

    // --- used by Component and the scene loader
    void componentEnabledChanged(Component& c);
    RoutineId startRoutine(Component& owner, Routine r);
    void stopRoutine(Component& owner, RoutineId id);
    void stopRoutines(Component& owner);
    void addInvoke(Component& c, std::string_view method, float delay, float period);
    void cancelInvoke(Component& c, std::string_view method);
    bool isInvoking(const Component& c, std::string_view method) const;
    Entity& allocEntity(std::string name, Entity* parent);
    void freeStaged(Entity& e);
    Entity& templateHolder() { return *templateHolder_; }
    void onEntityActiveChanged(Entity& e, bool nowActive);
    void onReparented(Entity& e, bool wasRoot);
    void scheduleComponent(Component& c);
    void unscheduleComponent(Component& c);
    double routineClock(WaitKind k) const {
        return k == WaitKind::RealSeconds ? time_.realTime : time_.time;
    }
    uint64_t physicsStepCount() const { return stepCount_; }

private:
    struct RoutineSlot {
        Routine::Handle handle;
        Component* owner;
        uint64_t id;
        bool dead;
    };
    struct InvokeSlot {
        Component* owner;
        const MethodInfo* method;
        double next;
        float period; // < 0: once
        bool dead;
    };
    enum ListKind { kUpdateList, kLateList, kFixedList };

    void runStarts();
    void runList(ListKind k);
    void runRoutines(bool physicsStep);
    void resume(RoutineSlot& s);
    void runInvokes();
    void endFrame();
    void destroyNow(Entity& e);
    void teardown(Entity& e);
    void releaseSlot(Entity& e);
    void unloadScene();
    bool loadSceneFile(const SceneInfo& info, int index);
    bool commitScene(std::vector<Entity*> staged, std::string name, int index);
    void activateTree(Entity& e);
    void compactLists();
    Entity& cloneTree(const Entity& original);
    void attach(Entity& root, Entity* parent, bool activate);
    void cloneInto(const Entity& src, Entity& dst, std::unordered_map<const Entity*, Entity*>& map,
                   std::vector<std::pair<const Component*, Component*>>& comps);

    TypeRegistry types_;
    Log log_;
    Random random_;
    std::unique_ptr<SettingsStore> store_;
    Time time_;
    double physicsAccumulator_ = 0;
    uint64_t stepCount_ = 0;
    int routineDepth_ = 0;
    bool inPhysicsStep_ = false;
    bool quitRequested_ = false;
    PlatformState platform_;

    std::vector<std::unique_ptr<Entity>> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<Entity*> rootList_;
    Entity* templateHolder_ = nullptr;
    std::unordered_map<std::string, Entity*> templates_;

    std::vector<Component*> lists_[3];
    bool listDirty_[3] = {false, false, false};
    std::vector<Component*> startQueue_;
    std::vector<RoutineSlot> routines_;
    bool routinesDirty_ = false;
    uint64_t nextRoutineId_ = 1;
    Routine::Handle runningRoutine_;
    std::vector<InvokeSlot> invokes_;
    bool invokesDirty_ = false;
    std::vector<Entity*> destroyQueue_;

    std::vector<SceneInfo> buildScenes_;
    std::string assetDir_ = "assets";
    std::string sceneName_;
    int sceneIndex_ = -1;
    bool pendingLoad_ = false;
    int pendingIndex_ = -1;
    std::string pendingName_;
    std::string lastLoadError_;
    Event<const std::string&, int> sceneLoadedEvent_;

    std::unordered_map<std::type_index, Service*> services_;
    std::vector<std::unique_ptr<Service>> serviceList_;
};

template <class T> T& Entity::addComponent() {
    const TypeInfo& info = world_.types().template findOrAdd<T>();
    return static_cast<T&>(addComponent(info.create(), info));
}

template <class T> T* World::findObjectOfType() const {
    for (auto& e : slots_)
        if (e->alive_ && e->activeInHierarchy_)
            for (auto& c : e->components_)
                if (auto* t = dynamic_cast<T*>(c.get()))
                    return t;
    return nullptr;
}

template <class T> void World::findObjectsOfType(std::vector<T*>& out) const {
    for (auto& e : slots_)
        if (e->alive_ && e->activeInHierarchy_)
            for (auto& c : e->components_)
                if (auto* t = dynamic_cast<T*>(c.get()))
                    out.push_back(t);
}

} // namespace td
