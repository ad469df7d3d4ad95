#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace td {

class Entity;
class World;

/// Template files that scenes place, parsed once and kept between scene loads: the run scene
/// places a dozen large templates and would otherwise parse them at every load. A file whose
/// text changed is parsed again.
class TemplateDocs {
public:
    TemplateDocs();
    ~TemplateDocs();
    TemplateDocs(const TemplateDocs&) = delete;
    TemplateDocs& operator=(const TemplateDocs&) = delete;
    /// True when `file` is held parsed and its text is unchanged.
    bool holds(const std::string& file) const;
    /// How many files are held.
    size_t count() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

/// Scene and template files: JSON entity trees with components and their fields. A file is
/// built off to the side ("staged": not live, no callbacks); only a file that loads completely
/// is handed back, so a bad file never leaves half a scene behind. Errors name the file, the
/// entity path and the field.
class SceneLoader {
public:
    /// Builds the entities of a scene from JSON text (`label` names it in errors). Returns the
    /// staged roots, or an empty list with `error` set and nothing left over.
    static std::vector<Entity*> buildScene(World& world, std::string_view json,
                                           const std::string& label, std::string& error);
    /// Builds a template from JSON text under `holder` (an inactive entity that keeps the
    /// world's templates). Returns its root, or null with `error` set.
    static Entity* buildTemplate(World& world, std::string_view json, const std::string& file,
                                 Entity& holder, std::string& error);
    /// Reads a whole file; false when it cannot be read.
    static bool readFile(const std::string& path, std::string& out);
    /// True for a name that stays below the asset folder ("characters/Skin0").
    static bool safeAssetName(const std::string& name);

    /// One step of getting a scene ready ahead of its load: parses the next file of `queue` (a
    /// scene file, or a template file kept in the world's `TemplateDocs`) and queues the
    /// template files it places. A file that cannot be read or parsed is passed over here; the
    /// load that needs it reports why.
    static void prepareNext(World& world, std::vector<std::string>& queue);

    /// The world's entity store as the loader uses it: a staged entity, and freeing one.
    static Entity& stageEntity(World& world, std::string name, Entity* parent);
    static void freeStaged(World& world, Entity& e);
};

} // namespace td
