// The scenario player: a JSON script of frames, input, calls and prints, run headless.
// Its output is JSON lines, so tests and tools can read what happened.
#include <algorithm>
#include <cmath>

#include "platform/app/App.h"

namespace td {

namespace {

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Entity* findAny(Entity& e, std::string_view path) {
    return e.find(path);
}

/// "tag:Player", "type:ControllerUI" or an entity path from a root (inactive entities too).
Entity* findEntity(World& w, const std::string& query) {
    if (query.rfind("tag:", 0) == 0)
        return w.findWithTag(query.substr(4));
    if (query.rfind("type:", 0) == 0) {
        std::string t = query.substr(5);
        for (auto* r : w.roots()) {
            std::vector<Entity*> stack{r};
            while (!stack.empty()) {
                Entity* e = stack.back();
                stack.pop_back();
                if (e->activeInHierarchy() && e->getComponent(t))
                    return e;
                for (auto it = e->children().rbegin(); it != e->children().rend(); ++it)
                    stack.push_back(*it);
            }
        }
        return nullptr;
    }
    std::string_view p = query;
    if (!p.empty() && p[0] == '/')
        p.remove_prefix(1);
    size_t slash = p.find('/');
    std::string_view first = p.substr(0, slash);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : p.substr(slash + 1);
    for (auto* r : w.roots())
        if (r->name() == first)
            if (Entity* e = findAny(*r, rest))
                return e;
    return nullptr;
}

Value toValue(const Json& j) {
    if (j.is_null())
        return std::monostate{};
    if (j.is_boolean())
        return j.get<bool>();
    if (j.is_number_integer())
        return j.get<int>();
    if (j.is_number())
        return j.get<float>();
    if (j.is_string())
        return j.get<std::string>();
    throw ScenarioError("an operation argument is a number, bool or string");
}

/// Field values set from a scenario resolve references against the running scene at once.
class ImmediateContext : public LoadContext {
public:
    explicit ImmediateContext(World& w) : w_(w) {}
    World& world() override { return w_; }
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

class Player {
public:
    Player(App& app, std::ostream& out) : app_(app), w_(app.world()), out_(out) {}

    void emit(Json j) {
        j["frame"] = w_.time().frameCount;
        j["time"] = std::round(w_.time().time * 1e6) / 1e6;
        out_ << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
        out_.flush();
    }

    void presetStore(const Json& s) {
        if (!s.is_object())
            throw ScenarioError("\"store\" is an object of key: number");
        for (auto& [k, v] : s.items()) {
            if (v.is_number_integer())
                w_.store().setInt(k, v.get<int32_t>());
            else if (v.is_number())
                w_.store().setFloat(k, v.get<float>());
            else if (v.is_object() && v.contains("float") && v["float"].is_number())
                w_.store().setFloat(k, v["float"].get<float>());
            else
                throw ScenarioError("store key '" + k +
                                    "': an integer, a number or {\"float\": N}");
        }
    }

    void loadScene(const Json& s) {
        bool ok;
        if (s.is_number_integer())
            ok = w_.loadSceneNow(s.get<int>());
        else if (s.is_string())
            ok = w_.loadSceneNow(s.get<std::string>());
        else
            throw ScenarioError("a scene is a build index or a name");
        if (!ok)
            throw ScenarioError("scene load failed: " + w_.lastLoadError());
    }

    Entity& entity(const Json& query) {
        if (!query.is_string())
            throw ScenarioError("\"entity\" is a path, \"tag:TAG\" or \"type:COMPONENT\"");
        Entity* e = findEntity(w_, query.get<std::string>());
        if (!e)
            throw ScenarioError("no entity '" + query.get<std::string>() + "'");
        return *e;
    }

    Component& component(const Json& query) {
        Entity& e = entity(query.value("entity", Json()));
        if (!query.contains("component") || !query["component"].is_string())
            throw ScenarioError("\"component\" names a component type");
        std::string t = query["component"].get<std::string>();
        Component* c = e.getComponent(t);
        if (!c)
            throw ScenarioError("entity '" + e.path() + "' has no component " + t);
        return *c;
    }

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
            std::string k = p["store"].get<std::string>();
            if (!w_.store().hasKey(k))
                return nullptr;
            if (w_.store().holdsFloat(k))
                return w_.store().getFloat(k);
            return w_.store().getInt(k);
        }
        if (p.contains("exists"))
            return findEntity(w_, p["exists"].get<std::string>()) != nullptr;
        if (p.contains("field")) {
            Component& c = component(p);
            std::string f = p["field"].get<std::string>();
            const FieldInfo* fi = c.typeInfo().field(f);
            if (!fi)
                throw ScenarioError(c.typeInfo().name + " has no field '" + f + "'");
            return fi->write(c);
        }
        if (p.contains("entity")) {
            Entity& e = entity(p["entity"]);
            std::string what = p.value("what", "active");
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
            w_.frame(app_.options().step);
            if (w_.quitRequested() || App::signalled())
                break;
        }
    }

    void step(const Json& s) {
        if (!s.is_object() || s.empty())
            throw ScenarioError("a step is an object");
        if (s.contains("frames")) {
            if (!s["frames"].is_number_integer() || s["frames"].get<long>() < 0)
                throw ScenarioError("\"frames\" is a whole number");
            runFrames(s["frames"].get<long>());
        } else if (s.contains("seconds")) {
            if (!s["seconds"].is_number() || s["seconds"].get<double>() < 0)
                throw ScenarioError("\"seconds\" is a number");
            runFrames(static_cast<long>(
                std::ceil(s["seconds"].get<double>() / app_.options().step - 1e-9)));
        } else if (s.contains("call")) {
            const Json& c = s["call"];
            Component& comp = component(c);
            if (!c.contains("method") || !c["method"].is_string())
                throw ScenarioError("\"method\" names an operation");
            std::string err =
                callMethod(comp, c["method"].get<std::string>(), toValue(c.value("arg", Json())));
            if (!err.empty())
                throw ScenarioError(err);
        } else if (s.contains("set")) {
            const Json& c = s["set"];
            Component& comp = component(c);
            std::string f = c.value("field", "");
            const FieldInfo* fi = comp.typeInfo().field(f);
            if (!fi)
                throw ScenarioError(comp.typeInfo().name + " has no field '" + f + "'");
            ImmediateContext ctx(w_);
            try {
                fi->read(comp, c.value("value", Json()), ctx);
            } catch (const FieldError& e) {
                throw ScenarioError("field '" + f + "': " + e.what());
            }
        } else if (s.contains("activate")) {
            const Json& c = s["activate"];
            entity(c.value("entity", Json())).setActive(c.value("value", true));
        } else if (s.contains("print")) {
            Json label =
                s.value("label", s["print"].is_string() ? s["print"] : Json(s["print"].dump()));
            emit({{"type", "value"}, {"label", label}, {"value", valueOf(s["print"])}});
        } else if (s.contains("store")) {
            presetStore(s["store"]);
        } else if (s.contains("flush")) {
            w_.store().flush();
        } else if (s.contains("load")) {
            loadScene(s["load"]);
        } else if (s.contains("timeScale")) {
            if (!s["timeScale"].is_number())
                throw ScenarioError("\"timeScale\" is a number");
            w_.setTimeScale(s["timeScale"].get<float>());
        } else {
            std::string err;
            for (Service* svc : w_.servicesInOrder())
                if (svc->scenarioStep(w_, s, err)) {
                    if (!err.empty())
                        throw ScenarioError(err);
                    return;
                }
            throw ScenarioError("unknown step " + s.dump());
        }
    }

    int run(const Json& doc) {
        int logSink = w_.log().addSink([this](LogLevel lv, std::string_view t) {
            emit({{"type", "log"},
                  {"level", lv == LogLevel::Error ? "error" : "info"},
                  {"text", std::string(t)}});
        });
        int rc = 0;
        std::string where = "scenario";
        try {
            if (!doc.is_object())
                throw ScenarioError("a scenario is an object with \"steps\"");
            for (auto& [k, v] : doc.items())
                if (k != "scene" && k != "seed" && k != "step" && k != "store" && k != "steps" &&
                    k != "comment")
                    throw ScenarioError("unknown key '" + k + "'");
            if (doc.contains("seed")) {
                if (!doc["seed"].is_number_unsigned())
                    throw ScenarioError("\"seed\" is a whole number");
                w_.random().seed(doc["seed"].get<uint64_t>());
            }
            if (doc.contains("store"))
                presetStore(doc["store"]);
            loadScene(doc.value("scene", Json(0)));
            const Json& steps = doc.value("steps", Json::array());
            if (!steps.is_array())
                throw ScenarioError("\"steps\" is a list");
            for (size_t i = 0; i < steps.size(); ++i) {
                where = "step " + std::to_string(i + 1);
                step(steps[i]);
                if (w_.quitRequested() || App::signalled())
                    break;
            }
            emit({{"type", "end"}});
        } catch (const std::exception& e) {
            emit({{"type", "error"}, {"text", where + ": " + e.what()}});
            rc = 2;
        }
        w_.log().removeSink(logSink);
        return rc;
    }

private:
    App& app_;
    World& w_;
    std::ostream& out_;
};

} // namespace

int runScenario(App& app, const Json& scenario, std::ostream& out) {
    if (scenario.is_object() && scenario.contains("step")) {
        const Json& st = scenario["step"];
        if (!st.is_number() || st.get<double>() <= 0 || st.get<double>() > 1) {
            out << Json({{"type", "error"},
                         {"text", "scenario: \"step\" is a frame length in seconds (0 to 1]"}})
                       .dump()
                << "\n";
            return 2;
        }
        app.setStep(st.get<double>());
    }
    Player p(app, out);
    return p.run(scenario);
}

} // namespace td
