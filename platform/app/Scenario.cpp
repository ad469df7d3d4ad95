// The scenario player: a JSON script of frames, input, calls and prints, run headless.
// Its output is JSON lines, so tests and tools can read what happened.
#include <algorithm>
#include <cmath>

#include "platform/anim/AnimationSystem.h"
#include "platform/app/App.h"
#include "platform/core/Reflect.h"
#include "platform/vcam/VirtualCameraSystem.h"

namespace td {

namespace {

// Raised for a fault in the script itself. Player::run catches it and prints it as an error line
// with the place it happened.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bounds on what a scenario may ask for: long enough for any soak run, short enough that a typo
// cannot mean "for ever", and frame lengths the simulation can take.
constexpr double kMaxSeconds = 24 * 3600.0;
constexpr long kMaxFrames = 10'000'000;
// Also bounds the frame count of a "seconds" step: 86400 s at this step is 864 million frames,
// which still fits a 32-bit long.
constexpr double kMinStep = 1e-4;
constexpr double kMaxStep = 1.0;
constexpr float kMaxTimeScale = 100.0f;

/// A checked number from the scenario; the error names the key.
template <class Read> auto number(const char* key, Read read) {
    // The conversion comes in as a callable so that it runs inside this try; a plain argument
    // would be evaluated, and would throw, before the call.
    try {
        return read();
    } catch (const FieldError& e) {
        throw ScenarioError(std::string("\"") + key + "\": " + e.what());
    }
}

std::string stringOf(const Json& j, const char* key) {
    if (!j.is_string())
        throw ScenarioError(std::string("\"") + key + "\" is a string");
    return j.get<std::string>();
}

/// "tag:Player", "type:ControllerUI" or an entity path from a root (inactive entities too).
Entity* findEntity(World& w, const std::string& query) {
    // rfind with position 0 only matches at the start, so this is a prefix test that doesn't scan
    // the whole query.
    if (query.rfind("tag:", 0) == 0)
        return w.findWithTag(query.substr(4));
    if (query.rfind("type:", 0) == 0) {
        std::string t = query.substr(5);
        for (auto* r : w.roots()) {
            // Depth first with an explicit stack, a parent before its children. The first match in
            // that order wins. An inactive entity can't match, unlike in a path query, though the
            // walk still goes on through its children.
            std::vector<Entity*> stack{r};
            while (!stack.empty()) {
                Entity* e = stack.back();
                stack.pop_back();
                if (e->activeInHierarchy() && e->getComponent(t))
                    return e;
                // Pushed in reverse so that the first child is popped first and the search follows
                // the children's order.
                for (auto it = e->children().rbegin(); it != e->children().rend(); ++it)
                    stack.push_back(*it);
            }
        }
        return nullptr;
    }
    return w.findAny(query);
}

/// Field values set from a scenario resolve references against the running scene at once.
class ImmediateContext : public LoadContext {
public:
    explicit ImmediateContext(World& w) : w_(w) {}
    World& world() override { return w_; }
    // Nothing is put off here, despite the name: the entity must exist now, and `apply` runs
    // before this returns. `apply` answers with an error text, empty on success. Either failure
    // becomes a FieldError, which the "set" step rewraps with the field's name.
    void deferRef(std::string path, std::function<std::string(Entity*)> apply) override {
        Entity* e = findEntity(w_, path);
        if (!e)
            throw FieldError("no entity at path '" + path + "'");
        std::string err = apply(e);
        if (!err.empty())
            throw FieldError(err);
    }
    Entity* loadTemplate(const std::string& name) override {
        Entity* t = w_.loadTemplate(name);
        if (!t)
            throw FieldError(w_.lastLoadError());
        return t;
    }

private:
    World& w_;
};

// Plays one scenario against the app's world. run checks the document, loads the scene and hands
// each entry to step; whatever goes wrong below travels up as an exception to run, the one place
// that turns it into output and a status.
class Player {
public:
    // The app must have been initialised, since world() dereferences the world that init builds.
    Player(App& app, std::ostream& out) : app_(app), w_(app.world()), out_(out) {}

    // Takes the object by value because it adds the frame and time to it, so lines sent through
    // here can be placed on the game's clock.
    void emit(Json j) {
        j["frame"] = w_.time().frameCount;
        // Rounded to microseconds to keep floating-point noise out of the output: a time of 1/60 s
        // prints as 0.016667.
        j["time"] = std::round(w_.time().time * 1e6) / 1e6;
        // Invalid UTF-8, for example in a log text, is replaced; the default handling would throw,
        // and run also calls this from its catch block, where nothing would catch it.
        out_ << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
        out_.flush();
    }

    void presetStore(const Json& s) {
        if (!s.is_object())
            throw ScenarioError("\"store\" is an object of key: number");
        // Check every value before writing any, so a bad preset writes nothing.
        std::vector<std::pair<std::string, std::variant<int32_t, float>>> values;
        // The way a number is written picks its stored type: 3 becomes an int, 3.0 a float, and
        // {"float": 3} goes through jsonFloat and is stored as a float too.
        for (auto& [k, v] : s.items()) {
            try {
                if (v.is_number_integer())
                    values.push_back({k, jsonInt<int32_t>(v)});
                else if (v.is_number())
                    values.push_back({k, jsonFloat(v)});
                else if (v.is_object() && v.size() == 1 && v.contains("float"))
                    values.push_back({k, jsonFloat(v["float"])});
                else
                    throw FieldError("an integer, a number or {\"float\": N}");
            } catch (const FieldError& e) {
                throw ScenarioError("store key '" + k + "': " + e.what());
            }
        }
        for (auto& [k, v] : values) {
            if (auto* i = std::get_if<int32_t>(&v))
                w_.store().setInt(k, *i);
            else
                w_.store().setFloat(k, std::get<float>(v));
        }
    }

    // Used for the opening scene and for "load" steps. An integer is a build index with a lower
    // bound of 0, a string is a name; a fraction such as 1.0 is neither and is refused.
    void loadScene(const Json& s) {
        bool ok;
        if (s.is_number_integer())
            ok = w_.loadSceneNow(number("scene", [&] { return jsonInt<int>(s, 0); }));
        else if (s.is_string())
            ok = w_.loadSceneNow(s.get<std::string>());
        else
            throw ScenarioError("a scene is a build index or a name");
        if (!ok)
            throw ScenarioError("scene load failed: " + w_.lastLoadError());
    }

    // Never returns a missing entity: it throws, so callers can use the reference without a check.
    Entity& entity(const Json& query) {
        if (!query.is_string())
            throw ScenarioError("\"entity\" is a path, \"tag:TAG\" or \"type:COMPONENT\"");
        Entity* e = findEntity(w_, query.get<std::string>());
        if (!e)
            throw ScenarioError("no entity '" + query.get<std::string>() + "'");
        return *e;
    }

    Component& component(const Json& query) {
        // A missing "entity" key becomes a JSON null, which entity() refuses with its usual
        // message.
        Entity& e = entity(query.value("entity", Json()));
        if (!query.contains("component") || !query["component"].is_string())
            throw ScenarioError("\"component\" names a component type");
        std::string t = query["component"].get<std::string>();
        Component* c = e.getComponent(t);
        if (!c)
            throw ScenarioError("entity '" + e.path() + "' has no component " + t);
        return *c;
    }

    // Finds the value for a "print" step. A string names something about the world as a whole; an
    // object is told apart by the first of "store", "exists", "field" and "entity" it contains.
    Json valueOf(const Json& p) {
        if (p.is_string()) {
            std::string what = p.get<std::string>();
            if (what == "time")
                return w_.time().time;
            if (what == "timeScale")
                return w_.time().timeScale;
            if (what == "frame")
                return w_.time().frameCount;
            if (what == "scene")
                return {{"name", w_.activeSceneName()}, {"index", w_.activeSceneIndex()}};
            if (what == "entities")
                return w_.liveEntityCount();
            throw ScenarioError("unknown print '" + what + "'");
        }
        if (!p.is_object())
            throw ScenarioError("\"print\" is a name or an object");
        if (p.contains("store")) {
            std::string k = stringOf(p["store"], "store");
            // A key that was never stored prints as null, which keeps it distinct from a stored 0.
            if (!w_.store().hasKey(k))
                return nullptr;
            // Read back by its stored type, so an int prints as an integer and not as a float.
            if (w_.store().holdsFloat(k))
                return w_.store().getFloat(k);
            return w_.store().getInt(k);
        }
        if (p.contains("exists"))
            return findEntity(w_, stringOf(p["exists"], "exists")) != nullptr;
        // Has to come before the "entity" test, because a field print also carries an "entity" key
        // to say whose component is meant.
        if (p.contains("field")) {
            Component& c = component(p);
            std::string f = stringOf(p["field"], "field");
            const FieldInfo* fi = c.typeInfo().field(f);
            if (!fi)
                throw ScenarioError(c.typeInfo().name + " has no field '" + f + "'");
            // `write` goes from the component to JSON; its counterpart `read` is what the "set"
            // step uses.
            return fi->write(c);
        }
        if (p.contains("entity")) {
            Entity& e = entity(p["entity"]);
            // Without "what" the print tells whether the entity is active, counting its parents;
            // "activeSelf" asks for its own flag.
            std::string what = stringOf(p.value("what", Json("active")), "what");
            if (what == "active")
                return e.activeInHierarchy();
            if (what == "activeSelf")
                return e.activeSelf();
            if (what == "position") {
                Vec3 v = e.transform().position();
                return Json::array({v.x, v.y, v.z});
            }
            if (what == "rotation") {
                Vec3 v = e.transform().eulerAngles();
                return Json::array({v.x, v.y, v.z});
            }
            if (what == "tag")
                return e.tag();
            if (what == "children")
                return e.childCount();
            throw ScenarioError("unknown entity property '" + what + "'");
        }
        throw ScenarioError("nothing to print in " + p.dump());
    }

    void runFrames(long n) {
        for (long i = 0; i < n; ++i) {
            // Steps the world directly with the fixed step from the options, which runScenario may
            // have replaced. Quit and signals are checked after each frame, so a long run stops
            // within one frame of the request.
            w_.frame(app_.options().step);
            if (w_.quitRequested() || App::signalled())
                break;
        }
    }

    // Runs one step. The first key in this chain that the step contains decides what it does; a
    // step with both "frames" and "print" only runs frames. Keys not listed here are offered to
    // the services.
    void step(const Json& s) {
        if (!s.is_object() || s.empty())
            throw ScenarioError("a step is an object");
        if (s.contains("frames")) {
            runFrames(number("frames", [&] { return jsonInt<long>(s["frames"], 0, kMaxFrames); }));
        } else if (s.contains("seconds")) {
            // The frame count is rounded up: 0.05 s at a 0.02 s step is 2.5, so 3 frames. Taking
            // off 1e-9 first stops division noise from adding a frame: 60.0000000001 gives 60, not
            // 61. Zero seconds runs none.
            double secs =
                number("seconds", [&] { return jsonDouble(s["seconds"], 0, kMaxSeconds); });
            // The step is at least kMinStep, so this is at most a few hundred million frames.
            runFrames(static_cast<long>(std::ceil(secs / app_.options().step - 1e-9)));
        } else if (s.contains("call")) {
            const Json& c = s["call"];
            Component& comp = component(c);
            if (!c.contains("method") || !c["method"].is_string())
                throw ScenarioError("\"method\" names an operation");
            // A call without "arg" passes a JSON null to jsonArg.
            Value arg = number("arg", [&] { return jsonArg(c.value("arg", Json())); });
            std::string err = callMethod(comp, c["method"].get<std::string>(), arg);
            if (!err.empty())
                throw ScenarioError(err);
        } else if (s.contains("set")) {
            const Json& c = s["set"];
            Component& comp = component(c);
            std::string f = stringOf(c.value("field", Json("")), "field");
            const FieldInfo* fi = comp.typeInfo().field(f);
            if (!fi)
                throw ScenarioError(comp.typeInfo().name + " has no field '" + f + "'");
            // References in the value are resolved while `read` runs, so the entity they name must
            // already be in the scene.
            ImmediateContext ctx(w_);
            try {
                fi->read(comp, c.value("value", Json()), ctx);
            } catch (const FieldError& e) {
                throw ScenarioError("field '" + f + "': " + e.what());
            }
        } else if (s.contains("activate")) {
            const Json& c = s["activate"];
            // The value defaults to true, so {"activate": {"entity": "tag:Player"}} switches the
            // entity on.
            Json value = c.value("value", Json(true));
            if (!value.is_boolean())
                throw ScenarioError("\"value\" is true or false");
            entity(c.value("entity", Json())).setActive(value.get<bool>());
        } else if (s.contains("print")) {
            // A world that draws nothing leaves model parts and the camera unposed; a print
            // sees them where a drawn world has them.
            if (auto* anims = w_.service<AnimationSystem>())
                anims->settlePoses();
            if (auto* cameras = w_.service<VirtualCameraSystem>())
                cameras->settlePoses(w_);
            // Without a label the print names itself: a string as it stands, an object as its JSON
            // text, so each value line can be matched to its step.
            Json label =
                s.value("label", s["print"].is_string() ? s["print"] : Json(s["print"].dump()));
            emit({{"type", "value"}, {"label", label}, {"value", valueOf(s["print"])}});
        } else if (s.contains("store")) {
            presetStore(s["store"]);
        } else if (s.contains("flush")) {
            // The key alone is enough; its value is not looked at.
            w_.store().flush();
        } else if (s.contains("load")) {
            loadScene(s["load"]);
        } else if (s.contains("timeScale")) {
            w_.setTimeScale(
                number("timeScale", [&] { return jsonFloat(s["timeScale"], 0, kMaxTimeScale); }));
        } else {
            // Services are asked in their order and the first to return true has claimed the step.
            // A claimed step can still have failed, which it tells through `err`; only a step that
            // no service claims is unknown.
            std::string err;
            for (Service* svc : w_.servicesInOrder())
                if (svc->scenarioStep(w_, s, err)) {
                    if (!err.empty())
                        throw ScenarioError(err);
                    return;
                }
            // The renderer answers screenshot steps; without it the step is known but idle.
            if (s.contains("screenshot"))
                throw ScenarioError("a \"screenshot\" step needs the picture drawn: run "
                                    "without --no-render");
            throw ScenarioError("unknown step " + s.dump());
        }
    }

    int run(const Json& doc) {
        // Added before anything is loaded, so log lines from the scene load appear in the output
        // too. Levels other than Error are all shown as "info".
        int logSink = w_.log().addSink([this](LogLevel lv, std::string_view t) {
            emit({{"type", "log"},
                  {"level", lv == LogLevel::Error ? "error" : "info"},
                  {"text", std::string(t)}});
        });
        int rc = 0;
        // Names the place for the error line: "scenario" during the set-up, then "step 1", "step
        // 2" and so on, counted from 1.
        std::string where = "scenario";
        try {
            if (!doc.is_object())
                throw ScenarioError("a scenario is an object with \"steps\"");
            // Unknown keys are refused, so a misspelt "steps" is an error and not a scenario that
            // does nothing. "step" is allowed here but was already applied by runScenario.
            for (auto& [k, v] : doc.items())
                if (k != "scene" && k != "seed" && k != "step" && k != "store" && k != "steps" &&
                    k != "comment")
                    throw ScenarioError("unknown key '" + k + "'");
            // The seed and the store are set before the scene loads, so code that runs during the
            // load already sees them.
            if (doc.contains("seed")) {
                w_.random().seed(number("seed", [&] { return jsonInt<uint64_t>(doc["seed"]); }));
            }
            if (doc.contains("store"))
                presetStore(doc["store"]);
            loadScene(doc.value("scene", Json(0)));
            // value() returns a copy; binding it to a const reference keeps that copy alive for
            // the whole loop.
            const Json& steps = doc.value("steps", Json::array());
            if (!steps.is_array())
                throw ScenarioError("\"steps\" is a list");
            for (size_t i = 0; i < steps.size(); ++i) {
                where = "step " + std::to_string(i + 1);
                step(steps[i]);
                // A quit or signal is a normal ending: the remaining steps are skipped, the "end"
                // line is still printed and the status stays 0.
                if (w_.quitRequested() || App::signalled())
                    break;
            }
            emit({{"type", "end"}});
        } catch (const std::exception& e) {
            emit({{"type", "error"}, {"text", where + ": " + e.what()}});
            rc = 2;
        }
        // The sink captures `this`, and the player lives only as long as runScenario's call, so it
        // must be gone from the world's log before returning.
        w_.log().removeSink(logSink);
        return rc;
    }

private:
    App& app_;
    World& w_;
    std::ostream& out_;
};

} // namespace

// Applies the frame step before the player starts, since each frame reads it from the app's
// options. It stays set on the app afterwards. A scenario that isn't an object passes through to
// run, which reports it.
int runScenario(App& app, const Json& scenario, std::ostream& out) {
    if (scenario.is_object() && scenario.contains("step")) {
        double step = 0;
        try {
            step = jsonDouble(scenario["step"], kMinStep, kMaxStep);
        } catch (const FieldError& e) {
            // Written straight to `out` because there is no player yet, so this error line carries
            // no frame or time.
            out << Json({{"type", "error"},
                         {"text", std::string("scenario: \"step\" is a frame length in seconds: ") +
                                      e.what()}})
                       .dump()
                << "\n";
            return 2;
        }
        app.setStep(step);
    }
    Player p(app, out);
    return p.run(scenario);
}

} // namespace td
