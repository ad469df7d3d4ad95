// Scene and template files: JSON entity trees with components and their fields.
// Everything of a file is built off to the side first; only a file that loads completely is
// brought to life, so a bad file never leaves half a scene behind.
#include "platform/core/SceneLoader.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <unordered_map>

#include "platform/core/Baked.h"
#include "platform/core/JsonText.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace td {

namespace {

// Ends a whole load. A FieldError, by contrast, describes one value only: the code that knows the
// file and entity catches it and throws this with the place added.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// How deep entities may nest, counting the entities of placed templates.
constexpr int kMaxEntityDepth = 100;

// Both kinds of failure, too deep nesting and bad JSON, leave as a LoadError that starts with
// `label`. The last argument of the parse lets files contain comments.
Json parseJson(std::string_view text, const std::string& label) {
    if (std::string deep = nestingError(text); !deep.empty())
        throw LoadError(label + ": " + deep);
    try {
        return Json::parse(text.begin(), text.end(), nullptr, true, true);
    } catch (const Json::parse_error& e) {
        // The library's text starts with a bracketed id that spells "parse_error" with an
        // underscore, so this search finds the readable part after it. The byte in the exception
        // counts from 1 while textPosition is given an offset from 0, hence the subtraction, which
        // leaves 0 alone.
        std::string what = e.what();
        auto colon = what.find("parse error");
        throw LoadError(label + ": malformed JSON at " +
                        textPosition(text, e.byte > 0 ? e.byte - 1 : 0) + ": " +
                        (colon == std::string::npos ? what : what.substr(colon)));
    } catch (const Json::exception& e) {
        // A number too big for a double, say.
        std::string what = e.what();
        auto close = what.find("] ");
        throw LoadError(label + ": malformed JSON: " +
                        (close == std::string::npos ? what : what.substr(close + 2)));
    }
}

bool readFile(const std::string& path, std::string& out) {
    // Binary mode keeps the bytes as they are on disk, so sizes and hashes taken from the text
    // describe the file itself. An empty file counts as read and gives an empty text.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

} // namespace

// Parsed template files by path. An entry counts only while its size and hash match the file on
// disk, and its JSON is shared and const, so a build can go on using a document after the entry
// was replaced.
struct TemplateDocs::Impl {
    struct Doc {
        size_t size = 0;
        uint64_t hash = 0;
        std::shared_ptr<const Json> json;
    };
    std::unordered_map<std::string, Doc> docs;

    // Reading and hashing a file is a small part of parsing it, and unlike its time stamp
    // (a clock tick coarse) it cannot miss an edit.
    const Doc* current(const std::string& file, const std::string& text) const {
        auto it = docs.find(file);
        // The size is compared first, so a file whose length changed is not hashed at all.
        if (it == docs.end() || it->second.size != text.size() ||
            it->second.hash != baked::hash(text.data(), text.size()))
            return nullptr;
        return &it->second;
    }
    const Doc* current(const std::string& file) const {
        std::string text;
        return readFile(file, text) ? current(file, text) : nullptr;
    }
    /// Keeps a file parsed elsewhere, unless one is kept already.
    void keep(const std::string& file, size_t size, uint64_t hash,
              std::shared_ptr<const Json> json) {
        // An entry already there stays even if it is out of date; `get` compares it with the file
        // before handing it out.
        docs.try_emplace(file, Doc{size, hash, std::move(json)});
    }
    /// The parsed file, parsed again when it changed; null when it cannot be read. A file that
    /// does not parse throws the loader's error.
    std::shared_ptr<const Json> get(const std::string& file, bool* fresh = nullptr) {
        // Returns the same pointer for as long as the file is unchanged, and a new one after an
        // edit. ScenePreparation::take relies on this to tell whether a build still matches its
        // files.
        if (fresh)
            *fresh = false;
        std::string text;
        if (!readFile(file, text)) {
            docs.erase(file);
            return nullptr;
        }
        if (const Doc* d = current(file, text))
            return d->json;
        // The outdated entry goes before the parse, so a file that fails to parse leaves nothing
        // kept and is tried again next time.
        docs.erase(file);
        Doc d;
        d.size = text.size();
        d.hash = baked::hash(text.data(), text.size());
        d.json = std::make_shared<const Json>(parseJson(text, file));
        if (fresh)
            *fresh = true;
        return docs.emplace(file, std::move(d)).first->second.json;
    }
};

namespace {

/// Asset names may only name files below the asset folder.
bool safeAssetName(const std::string& n) {
    // Two dots in a row are refused wherever they stand, so "a..b" fails as well as "../a", while
    // "traps/spike-1" passes. The extension is added by the code that builds the path.
    if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos ||
        n.find('\\') != std::string::npos)
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/' ||
              c == '.' || c == ' '))
            return false;
    return true;
}

// Builds the entities of one file and of the templates it places. Entities are built first and
// their references queued, then `resolve` connects them; after an error, `discard` frees the
// recorded roots. The members for path, component and field describe the current position for
// error texts, and `base_` says where relative paths start, so each must be put back when the step
// that set it ends. After a throw they are not, and the loader must not build any further.
class Loader : public LoadContext {
public:
    Loader(World& w, std::string label, bool prototype)
        : w_(w), label_(std::move(label)), prototype_(prototype) {}

    World& world() override { return w_; }

    void deferRef(std::string path, std::function<std::string(Entity*)> apply) override {
        // The place and the base are recorded now, because both will have moved on by the time
        // `resolve` runs and reports a missing entity.
        pending_.push_back({std::move(path), std::move(apply), where(), base_, templateDepth_ > 0});
    }

    Entity* loadTemplate(const std::string& name) override {
        // A null result becomes a FieldError, so that applyFields can add the entity, component
        // and field to the world's message.
        Entity* t = w_.loadTemplate(name);
        if (!t)
            throw FieldError(w_.lastLoadError());
        return t;
    }

    void checkScene(const Json& doc) {
        if (!doc.is_object())
            throw LoadError(label_ + ": a scene file holds an object with \"entities\"");
        // An unknown key is an error rather than ignored, so a misspelled "entities" is reported
        // by its name.
        for (auto& [k, v] : doc.items())
            if (k != "entities" && k != "comment")
                throw LoadError(label_ + ": unknown key '" + k + "' at the top of the scene");
        if (!doc.contains("entities") || !doc["entities"].is_array())
            throw LoadError(label_ + ": \"entities\" must be a list");
    }

    Entity* buildPrototype(const Json& doc, Entity* holder) {
        base_ = nullptr;
        // Built as a template root, so relative paths in the file start at this entity and not at
        // the holder above it.
        Entity* root = buildEntity(doc, holder, "", true);
        roots.push_back(root);
        return root;
    }

    // Needs the whole tree, since a path may name an entity built after the one that refers to it.
    // The callbacks run in the order they were queued, so when two write the same field the later
    // one wins.
    void resolve() {
        for (auto& p : pending_) {
            Entity* target = resolvePath(p);
            if (!target)
                throw LoadError(p.where + ": no entity at path '" + p.path + "'");
            std::string err = p.apply(target);
            if (!err.empty())
                throw LoadError(p.where + ": " + err);
        }
        pending_.clear();
    }

    void discard() {
        for (auto* r : roots)
            SceneLoader::freeStaged(w_, *r);
        // Emptied so that a second call frees nothing twice.
        roots.clear();
    }

    std::vector<Entity*> roots;
    /// Every template file placed so far, as it was when it was built.
    std::unordered_map<std::string, std::shared_ptr<const Json>> placed;
    /// Path of the entity whose children are being built.
    const std::string& entityPath() const { return entityPath_; }

    /// What an entity under construction restores once its children are built.
    struct Open {
        Entity* e = nullptr;
        std::string savedPath;
        Entity* savedBase = nullptr;
    };

private:
    struct Pending {
        std::string path;
        std::function<std::string(Entity*)> apply;
        std::string where;
        Entity* base;
        bool inPlacedTemplate;
    };

    std::string where() const {
        // Gives, for instance, "level.json: entity 'Door/Handle': component 'Lock': field 'key'".
        // The last two parts appear only while their members are set, which is why those are
        // cleared after each component and field.
        std::string s = label_ + ": entity '" + entityPath_ + "'";
        if (!component_.empty())
            s += ": component '" + component_ + "'";
        if (!field_.empty())
            s += ": field '" + field_ + "'";
        return s;
    }

    // Chooses where the search starts. "/Door/Handle" becomes "Door/Handle" and is looked up from
    // the scene's roots, even from inside a placed template. "Handle" starts at the root of the
    // template it was written in, or at the scene's roots when it stands in the scene file itself.
    // A template built on its own has no scene, so a leading slash is an error there.
    Entity* resolvePath(const Pending& p) {
        std::string_view path = p.path;
        bool absolute = !path.empty() && path[0] == '/';
        if (absolute) {
            if (prototype_)
                throw LoadError(
                    p.where + ": path '" + p.path +
                    "' starts at the scene, but this template is not placed in a scene");
            path.remove_prefix(1);
        }
        if (!absolute && p.base)
            return p.base->find(path);
        return EntityStore::findFrom(roots, path, false);
    }

    static Vec3 vec3(const Json& j, const char* what, const std::string& where) {
        Vec3 v;
        try {
            // One number fills all three axes: 2 gives (2, 2, 2). This holds for position and
            // rotation as well as for scale.
            if (j.is_number()) {
                float f = jsonFloat(j);
                return {f, f, f};
            }
            // Writes three floats starting at `v.x`, so the y and z of Vec3 must follow x directly
            // in memory.
            detail::readFloats(j, &v.x, 3, 3, "a list of 3 numbers");
        } catch (const FieldError& e) {
            throw LoadError(where + ": '" + what + "': " + e.what());
        }
        return v;
    }

    void applyEntityKeys(Entity& e, const Json& j) {
        for (auto& [k, v] : j.items()) {
            // These keys are handled elsewhere, or are notes. A new entity key handled outside
            // this function must be added here, or the last branch rejects it as unknown.
            if (k == "name" || k == "children" || k == "components" || k == "template" ||
                k == "set" || k == "comment")
                continue;
            if (k == "tag") {
                if (!v.is_string())
                    throw LoadError(where() + ": 'tag' must be a string");
                e.setTag(v.get<std::string>());
            } else if (k == "layer") {
                try {
                    e.setLayer(jsonInt<int>(v, 0, 31));
                } catch (const FieldError& err) {
                    throw LoadError(where() + ": 'layer' must be a whole number from 0 to 31 (" +
                                    err.what() + ")");
                }
            } else if (k == "active") {
                if (!v.is_boolean())
                    throw LoadError(where() + ": 'active' must be true or false");
                e.setActive(v.get<bool>());
            } else if (k == "position") {
                e.transform().setLocalPosition(vec3(v, "position", where()));
            } else if (k == "rotation") {
                e.transform().setLocalRotation(Quat::euler(vec3(v, "rotation", where())));
            } else if (k == "scale") {
                e.transform().setLocalScale(vec3(v, "scale", where()));
            } else {
                throw LoadError(where() + ": unknown key '" + k + "'");
            }
        }
    }

    // Fills a component from a JSON object, for its own entry and for the values of a "set" item.
    // `allowType` is true only for the first, where "type" names the component; in a "set" item it
    // would be looked up as a field. The library keeps object keys sorted, so fields are read in
    // alphabetical order, not in the order of the file.
    void applyFields(Component& c, const Json& obj, bool allowType) {
        const TypeInfo& info = c.typeInfo();
        for (auto& [k, v] : obj.items()) {
            if (allowType && k == "type")
                continue;
            if (k == "enabled") {
                if (!v.is_boolean())
                    throw LoadError(where() + ": 'enabled' must be true or false");
                c.setEnabled(v.get<bool>());
                continue;
            }
            const FieldInfo* f = info.field(k);
            // Set before the check below so that the error for an unknown field names it.
            field_ = k;
            if (!f)
                throw LoadError(where() + ": unknown field");
            // A codec throws a FieldError for a value it refuses, and the JSON library its own
            // exception for a value of the wrong kind. Both become a LoadError with the full place
            // and the field's type.
            try {
                f->read(c, v, *this);
            } catch (const FieldError& e) {
                throw LoadError(where() + ": " + e.what() + " (field type " + f->typeName + ")");
            } catch (const Json::exception& e) {
                throw LoadError(where() + ": " + e.what() + " (field type " + f->typeName + ")");
            }
            field_.clear();
        }
    }

    void addComponents(Entity& e, const Json& list) {
        if (!list.is_array())
            throw LoadError(where() + ": 'components' must be a list");
        for (auto& cj : list) {
            if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
                throw LoadError(where() + ": each component needs a \"type\" name");
            std::string type = cj["type"].get<std::string>();
            const TypeInfo* info = w_.types().find(type);
            // Set before the check so that the message for an unknown type includes its name.
            component_ = type;
            if (!info)
                throw LoadError(where() + ": unknown component type");
            // The component joins its entity before its fields are read, because a codec may queue
            // a callback that holds a reference to the field. Reading into a temporary and copying
            // it over would leave that reference dangling.
            Component& c = e.addComponent(info->create(), *info);
            applyFields(c, cj, true);
            component_.clear();
        }
    }

    // Changes components that already exist, typically those a placed template brought along. Only
    // the named fields are touched, and the rest keep their values.
    void applySets(Entity& e, const Json& list) {
        if (!list.is_array())
            throw LoadError(where() + ": 'set' must be a list of {\"path\", \"type\", \"values\"}");
        for (auto& s : list) {
            if (!s.is_object() || !s.contains("type") || !s["type"].is_string() ||
                !s.contains("values") || !s["values"].is_object())
                throw LoadError(where() + ": each 'set' item needs \"type\" and \"values\"");
            if (s.contains("path") && !s["path"].is_string())
                throw LoadError(where() + ": a 'set' item's \"path\" must be a string");
            std::string path = s.value("path", std::string());
            // The path starts at the entity that carries the "set", not at the scene or the
            // template root.
            Entity* target = e.find(path);
            if (!target)
                throw LoadError(where() + ": 'set' names no entity at '" + path + "'");
            std::string type = s["type"].get<std::string>();
            Component* c = target->getComponent(type);
            component_ = type;
            if (!c)
                throw LoadError(where() + ": 'set' finds no " + type + " on '" + target->path() +
                                "'");
            // The path is lengthened only so that errors name the changed entity. `base_` stays as
            // it is, so an entity path among the values starts where the file with the "set"
            // starts, not inside the template being changed.
            std::string saved = entityPath_;
            entityPath_ = entityPath_ + (path.empty() ? "" : "/" + path);
            applyFields(*c, s["values"], false);
            entityPath_ = saved;
            component_.clear();
        }
    }

public:
    // Builds an entity with everything below it. The order is fixed: keys and components first,
    // then the children, then the "set" items, which may reach into those children.
    Entity* buildEntity(const Json& j, Entity* parent, const std::string& parentPath,
                        bool templateRoot = false) {
        Open o = openEntity(j, parent, parentPath, templateRoot);
        if (j.contains("children")) {
            if (!j["children"].is_array())
                throw LoadError(where() + ": 'children' must be a list");
            for (auto& c : j["children"])
                buildEntity(c, o.e, entityPath_);
        }
        closeEntity(j, o);
        return o.e;
    }

    /// The entity itself with its keys and components, children not yet built. Any error
    /// abandons the whole load, so the depth is not restored on the way out.
    Open openEntity(const Json& j, Entity* parent, const std::string& parentPath,
                    bool templateRoot) {
        if (!j.is_object())
            throw LoadError(label_ + ": entity under '" + parentPath + "' must be an object");
        if (j.contains("name") && !j["name"].is_string())
            throw LoadError(label_ + ": entity under '" + parentPath +
                            "': 'name' must be a string");
        std::string name = j.value("name", std::string());
        // Entity 100 of a nested chain is still built and the next one is refused. Placing a
        // template takes two levels while it is built, one for the placing entry and one for the
        // template's root, so a child of that root is on level 3 when the entry stands at the top.
        if (depth_ >= kMaxEntityDepth)
            throw LoadError(label_ + ": entity under '" + parentPath +
                            "': entities nest deeper than " + std::to_string(kMaxEntityDepth) +
                            " levels");
        ++depth_;
        Entity* e = nullptr;
        Open o;
        // Saved before either value changes; closeEntity puts both back.
        o.savedPath = entityPath_;
        o.savedBase = base_;
        if (j.contains("template")) {
            if (!j["template"].is_string())
                throw LoadError(label_ + ": entity '" + parentPath + "/" + name +
                                "': 'template' must be a name");
            std::string tname = j["template"].get<std::string>();
            // The template's root becomes this very entity: no extra entity stands between it and
            // the parent. A name given in the entry replaces the template's own, and without one
            // the template's name stays.
            e = buildPlacedTemplate(tname, parent, parentPath, name);
        } else {
            e = &SceneLoader::stageEntity(w_, name.empty() ? "Entity" : name, parent);
            // Must come before the keys and components are applied, since deferRef records `base_`
            // at the moment a field is read.
            if (templateRoot)
                base_ = e;
        }
        if (!name.empty())
            e->setName(name);
        // `parentPath` may refer to `entityPath_` itself, as buildEntity passes it for each child.
        // From this assignment on it can therefore name this entity, so nothing below may use it
        // as the parent's path.
        entityPath_ = parentPath.empty() ? e->name() : parentPath + "/" + e->name();
        // For a placed template this runs after the template was built, so a position or tag in
        // the entry replaces the template's value. Listed components are added to those the
        // template already has.
        applyEntityKeys(*e, j);
        if (j.contains("components"))
            addComponents(*e, j["components"]);
        o.e = e;
        return o;
    }

    void closeEntity(const Json& j, const Open& o) {
        // Runs before the path and base are put back, because both still have to describe this
        // entity. References set here are queued after those of the components' own entries, so
        // they win in `resolve`.
        if (j.contains("set"))
            applySets(*o.e, j["set"]);
        entityPath_ = o.savedPath;
        base_ = o.savedBase;
        --depth_;
    }

private:
    /// A template file built in place: its relative paths start at its own root, paths that
    /// start with '/' at the scene.
    Entity* buildPlacedTemplate(const std::string& tname, Entity* parent,
                                const std::string& parentPath, const std::string& name) {
        std::string at =
            label_ + ": entity '" + (parentPath.empty() ? name : parentPath + "/" + name) + "'";
        if (!safeAssetName(tname))
            throw LoadError(at + ": bad template name '" + tname + "'");
        // Sixteen templates may be nested in each other and the seventeenth fails, which also ends
        // a template that places itself.
        if (++templateDepth_ > 16)
            throw LoadError(at + ": templates nest too deep (a template that places itself?)");
        std::string file = w_.assetDir() + "/templates/" + tname + ".json";
        // Held by pointer: a nested template may add to the kept files while this one builds.
        // Read once per build: the run places a coin or a spike template hundreds of times.
        std::shared_ptr<const Json> kept;
        // The first placement fixes the document for the rest of the build, so an edit made
        // meanwhile cannot mix two versions of a template in one scene. The map also serves
        // ScenePreparation::take, which compares these pointers with the files later.
        if (auto it = placed.find(file); it != placed.end())
            kept = it->second;
        else if ((kept = w_.templateDocs().impl().get(file)))
            placed.emplace(file, kept);
        if (!kept)
            throw LoadError(at + ": cannot read template file " + file);
        const Json& doc = *kept;
        std::string savedLabel = label_;
        std::string savedPath = entityPath_;
        // Errors from inside the template name its file instead of the scene's.
        label_ = file;
        Entity* savedBase = base_;
        base_ = nullptr;
        Entity* e = buildEntity(doc, parent, parentPath, true);
        // Put back before returning, so that references in the placing entry are looked up from
        // the file that entry is in.
        base_ = savedBase;
        label_ = savedLabel;
        entityPath_ = savedPath;
        --templateDepth_;
        return e;
    }

    World& w_;
    std::string label_;
    // True for a template built on its own, where paths starting with '/' have nowhere to start.
    bool prototype_;
    // The root of the template being built, or null while the scene's own entities are built.
    Entity* base_ = nullptr;
    int templateDepth_ = 0;
    int depth_ = 0;
    std::string entityPath_, component_, field_;
    std::vector<Pending> pending_;
};

/// A scene's entities built a piece at a time: each root entity, and for a plain root with
/// children the root itself, then each child, then what it sets on them. A build spread over
/// frames this way makes exactly what one made at once makes.
class SceneBuild {
public:
    SceneBuild(World& w, const std::string& label, std::shared_ptr<const Json> doc)
        : loader_(w, label, false), doc_(std::move(doc)) {}

    /// Builds the next piece; true once the whole scene is built and its paths resolved.
    /// Throws the loader's error.
    bool step() {
        // Calls after the end change nothing and do not resolve the references again.
        if (done_)
            return true;
        const Json& doc = *doc_;
        if (!checked_) {
            loader_.checkScene(doc);
            checked_ = true;
        }
        const Json& list = doc["entities"];
        // Resolving is a step of its own after the last root. A plain root with three children
        // takes one step to open, three for the children and one to close; a sixth then resolves
        // and returns true.
        if (next_ >= list.size()) {
            loader_.resolve();
            done_ = true;
            return true;
        }
        const Json& r = list[next_];
        if (!open_.e) {
            // Only a plain entity with a filled list of children is split. A placed template is
            // built in one piece, and malformed entries also go to buildEntity, which reports what
            // is wrong with them.
            const bool split = r.is_object() && !r.contains("template") && r.contains("children") &&
                               r["children"].is_array() && !r["children"].empty();
            if (!split) {
                loader_.roots.push_back(loader_.buildEntity(r, nullptr, ""));
                ++next_;
            } else {
                open_ = loader_.openEntity(r, nullptr, "", false);
                // Recorded at once, not when it is closed, so that `discard` also frees a root
                // whose children are only partly built.
                loader_.roots.push_back(open_.e);
                child_ = 0;
            }
            return false;
        }
        const Json& kids = r["children"];
        if (child_ < kids.size()) {
            // Between opening and closing a root, the loader's path, base and depth stay set from
            // one step to the next, so nothing else may be built with this loader in between.
            loader_.buildEntity(kids[child_++], open_.e, loader_.entityPath());
            return false;
        }
        loader_.closeEntity(r, open_);
        // A null entity here means that no root is open, so the next step begins a new one.
        open_ = {};
        ++next_;
        return false;
    }
    bool done() const { return done_; }
    // Hands the entities over: the list is empty afterwards, and a later `discard` does not free
    // them.
    std::vector<Entity*> take() { return std::move(loader_.roots); }
    void discard() { loader_.discard(); }
    const std::unordered_map<std::string, std::shared_ptr<const Json>>& placed() const {
        return loader_.placed;
    }

private:
    Loader loader_;
    std::shared_ptr<const Json> doc_;
    bool checked_ = false, done_ = false;
    size_t next_ = 0, child_ = 0;
    Loader::Open open_;
};

/// Runs a build to its end; on an error nothing of it stays and `error` says why.
std::vector<Entity*> buildWhole(SceneBuild& build, std::string& error) {
    try {
        while (!build.step()) {
        }
    } catch (const std::exception& e) {
        build.discard();
        error = e.what();
        return {};
    }
    // An empty list is also the result of a scene without entities, so a caller has to look at
    // `error` to recognise a failure.
    error.clear();
    return build.take();
}

} // namespace

bool SceneLoader::readFile(const std::string& path, std::string& out) {
    return td::readFile(path, out);
}

bool SceneLoader::safeAssetName(const std::string& name) {
    return td::safeAssetName(name);
}

// Remembers the world's last load error and puts it back at the end, so that failures in between
// leave no trace there. The destructor turns the flag off whatever it was before, so these guards
// must not be nested.
SceneLoader::QuietLoads::QuietLoads(World& world)
    : world_(world), lastError_(world.lastLoadError_) {
    world.quietLoads_ = true;
}

SceneLoader::QuietLoads::~QuietLoads() {
    world_.quietLoads_ = false;
    world_.lastLoadError_ = lastError_;
}

Entity& SceneLoader::stageEntity(World& world, std::string name, Entity* parent) {
    return world.entities_.alloc(name, parent);
}

void SceneLoader::freeStaged(World& world, Entity& e) {
    world.freeStaged(e);
}

std::vector<Entity*> SceneLoader::buildScene(World& world, std::string_view json,
                                             const std::string& label, std::string& error) {
    std::shared_ptr<const Json> doc;
    try {
        doc = std::make_shared<const Json>(parseJson(json, label));
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
    SceneBuild build(world, label, std::move(doc));
    return buildWhole(build, error);
}

// Builds a template as a tree of its own under `holder` and returns null with `error` set on
// failure. References are resolved before it returns; if one fails, the finished root is freed
// again.
Entity* SceneLoader::buildTemplate(World& world, std::string_view json, const std::string& file,
                                   Entity& holder, std::string& error) {
    Loader loader(world, file, true);
    try {
        Json doc = parseJson(json, file);
        Entity* root = loader.buildPrototype(doc, &holder);
        loader.resolve();
        error.clear();
        return root;
    } catch (const std::exception& e) {
        loader.discard();
        error = e.what();
        return nullptr;
    }
}

// ---------------------------------------------------------------- kept template files

TemplateDocs::TemplateDocs() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
TemplateDocs::~TemplateDocs() = default;

bool TemplateDocs::holds(const std::string& file) const {
    // Reads and hashes the file on each call, so it is false for a missing or edited file, and it
    // costs a disk access.
    return impl_->current(file) != nullptr;
}

size_t TemplateDocs::count() const {
    return impl_->docs.size();
}

namespace {

/// Every template name placed in an entity tree (scene entities or a template's root).
void placedTemplateNames(const Json& j, std::vector<std::string>& out) {
    // Follows only "entities" and "children", so a template named in a component's field is not
    // found. A name placed twice is listed twice, and values of the wrong kind are skipped, since
    // the build reports them.
    if (j.is_object()) {
        auto t = j.find("template");
        if (t != j.end() && t->is_string())
            out.push_back(t->get<std::string>());
        for (const char* key : {"entities", "children"}) {
            auto list = j.find(key);
            if (list != j.end() && list->is_array())
                for (const auto& c : *list)
                    placedTemplateNames(c, out);
        }
    }
}

} // namespace

// Works in two phases, one piece per step: first the scene and the templates it places are parsed,
// then the entities are built. `finished` only means that no work is left; after a failure it is
// true as well, and there is no build.
struct ScenePreparation::Impl {
    World& world;
    std::string file;
    // Files still to be parsed, taken from the back; the scene file is the first.
    std::vector<std::string> queue;
    // The scene file as it was read, and parsed.
    size_t textSize = 0;
    uint64_t textHash = 0;
    std::shared_ptr<const Json> scene;
    std::unique_ptr<SceneBuild> build;
    bool finished = false;

    Impl(World& w, std::string f) : world(w), file(std::move(f)) { queue.push_back(file); }

    /// Parses the next file of the queue and queues the template files it places. A file that
    /// cannot be read or parsed is passed over here; the load that needs it reports why.
    void parseNext() {
        std::string next = std::move(queue.back());
        queue.pop_back();
        std::shared_ptr<const Json> doc;
        try {
            if (next == file) {
                std::string text;
                if (readFile(next, text)) {
                    textSize = text.size();
                    textHash = baked::hash(text.data(), text.size());
                    doc = std::make_shared<const Json>(parseJson(text, next));
                    // The scene's document is held here and not among the kept templates. While it
                    // is null after the queue has run empty, there is nothing to build.
                    scene = doc;
                }
            } else {
                bool fresh = false;
                doc = world.templateDocs().impl().get(next, &fresh);
                if (!fresh)
                    doc.reset(); // kept already, and what it places with it
            }
        } catch (const std::exception&) {
            return;
        }
        if (!doc)
            return;
        std::vector<std::string> names;
        placedTemplateNames(*doc, names);
        for (const std::string& n : names) {
            if (!safeAssetName(n))
                continue;
            std::string path = world.assetDir() + "/templates/" + n + ".json";
            // A template is kept before the names it places are looked at, so one that places
            // itself is already held and is not queued again. This is what ends the queue for
            // templates that place each other.
            if (std::find(queue.begin(), queue.end(), path) == queue.end() &&
                !world.templateDocs().holds(path))
                queue.push_back(std::move(path));
        }
    }

    void step() {
        if (!queue.empty()) {
            parseNext();
            return;
        }
        if (!scene) {
            finished = true; // the load says what is wrong with the scene file
            return;
        }
        if (!build)
            build = std::make_unique<SceneBuild>(world, file, scene);
        // The load reports errors; a build made ahead changes nothing the game can see.
        SceneLoader::QuietLoads quiet(world);
        try {
            finished = build->step();
        } catch (const std::exception&) {
            // The entities built so far are freed and the build dropped, so `take` returns nothing
            // and the ordinary load meets the error itself and reports it.
            build->discard();
            build.reset();
            scene.reset();
            finished = true;
        }
    }

    // May be called more than once: `take` uses it for an outdated build, and the destructor calls
    // it again.
    void discard() {
        if (build)
            build->discard();
        build.reset();
        scene.reset();
        queue.clear();
        finished = true;
    }
};

ScenePreparation::ScenePreparation(World& world, std::string file)
    : impl_(std::make_unique<Impl>(world, std::move(file))) {}

ScenePreparation::~ScenePreparation() {
    // Entities that were built but not taken still belong to the world, so the world must outlive
    // this object.
    impl_->discard();
}

const std::string& ScenePreparation::file() const {
    return impl_->file;
}

bool ScenePreparation::finished() const {
    return impl_->finished;
}

bool ScenePreparation::step() {
    if (!impl_->finished)
        impl_->step();
    return impl_->finished;
}

// Returns the prepared roots if they still match `text` and the template files, and otherwise an
// empty list, after which the caller has to build the scene in the usual way.
std::vector<Entity*> ScenePreparation::take(std::string_view text) {
    Impl& p = *impl_;
    // Does the remaining steps now, so a call that comes early takes as long as the work still
    // left.
    while (!step()) {
    }
    if (!p.build || !p.build->done())
        return {};
    bool same = text.size() == p.textSize && baked::hash(text.data(), text.size()) == p.textHash;
    try {
        // Comparing pointers is enough: an edited file is parsed into a new document, and `placed`
        // keeps the old one alive, so the new one cannot have the same address. After the first
        // difference the remaining files are not read.
        for (const auto& [file, doc] : p.build->placed())
            same = same && p.world.templateDocs().impl().get(file) == doc;
    } catch (const std::exception&) {
        same = false; // a template file that no longer parses: the fresh build says so
    }
    if (!same) {
        p.discard();
        return {};
    }
    std::vector<Entity*> roots = p.build->take();
    p.build.reset();
    return roots;
}

// ---------------------------------------------------------------- scenes read ahead

struct SceneReadAhead::Impl {
    struct Doc {
        std::string file;
        size_t size = 0;
        uint64_t hash = 0;
        std::shared_ptr<const Json> json; // null when the file did not parse
    };
    std::string file;
    // The scene file first (absent when it could not be read), then the templates it places.
    std::future<std::vector<Doc>> docs;

    /// Reads and parses the scene and, in turn, every template file placed in what was
    /// parsed. Nothing here touches the world; a file that cannot be used is left out.
    static std::vector<Doc> read(const std::string& scene, const std::string& templateDir) {
        // Runs on another thread, so it works from plain paths and its own lists and leaves the
        // kept templates alone; buildReadAhead adds the results to them later.
        std::vector<Doc> out;
        std::vector<std::string> queue{scene};
        // Counts by index because the queue grows inside the loop, which would invalidate
        // iterators. Finished files stay in the queue, so the search below finds them too and each
        // path is read once.
        for (size_t next = 0; next < queue.size(); ++next) {
            Doc d;
            d.file = queue[next];
            std::string text;
            if (!readFile(d.file, text))
                continue;
            d.size = text.size();
            d.hash = baked::hash(text.data(), text.size());
            try {
                d.json = std::make_shared<const Json>(parseJson(text, d.file));
            } catch (const std::exception&) {
            }
            if (d.json) {
                std::vector<std::string> names;
                placedTemplateNames(*d.json, names);
                for (const std::string& n : names) {
                    // The directory must end with a slash, as none is added here.
                    std::string path = templateDir + n + ".json";
                    if (SceneLoader::safeAssetName(n) &&
                        std::find(queue.begin(), queue.end(), path) == queue.end())
                        queue.push_back(std::move(path));
                }
            }
            // A file that was read but did not parse is still listed, with null JSON. The scene,
            // if it could be read, is thus the first item.
            out.push_back(std::move(d));
        }
        return out;
    }
};

SceneReadAhead::SceneReadAhead(std::string file, std::string templateDir)
    : impl_(std::make_unique<Impl>()) {
    impl_->file = std::move(file);
    // The async policy starts the reading at once instead of at the first wait. The thread gets
    // its own copies of both strings.
    impl_->docs = std::async(std::launch::async, Impl::read, impl_->file, std::move(templateDir));
}

SceneReadAhead::~SceneReadAhead() {
    wait();
}

const std::string& SceneReadAhead::file() const {
    return impl_->file;
}

void SceneReadAhead::wait() const {
    // The future is no longer valid once buildReadAhead has taken its result, and waiting on it
    // then would be undefined.
    if (impl_->docs.valid())
        impl_->docs.wait();
}

// Builds a scene from files parsed in advance. When `used` comes back false, nothing was built,
// `error` is untouched and the caller has to load the scene itself.
std::vector<Entity*> SceneLoader::buildReadAhead(World& world, SceneReadAhead& ahead,
                                                 std::string_view text, std::string& error,
                                                 bool& used) {
    used = false;
    SceneReadAhead::Impl& a = ahead.impl();
    if (!a.docs.valid())
        return {};
    // Waits for the thread if it is still reading. The result can be taken only once, so a second
    // call ends at the check above.
    std::vector<SceneReadAhead::Impl::Doc> docs = a.docs.get();
    // The kept copies are checked against the files whenever a build asks for them.
    for (auto& d : docs)
        if (d.file != a.file && d.json)
            world.templateDocs().impl().keep(d.file, d.size, d.hash, std::move(d.json));
    // The scene counts only if it parsed and its size and hash match the text to be loaded now.
    // The templates were kept above in either case, so an ordinary load gains from them too.
    if (docs.empty() || docs.front().file != a.file || !docs.front().json ||
        docs.front().size != text.size() ||
        docs.front().hash != baked::hash(text.data(), text.size()))
        return {};
    // Set before the build, so a build that fails still counts as used and `error` gives the
    // reason.
    used = true;
    SceneBuild build(world, a.file, std::move(docs.front().json));
    return buildWhole(build, error);
}

} // namespace td
