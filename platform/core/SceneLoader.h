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

/// A scene got ready ahead of its load while another one plays: first its files are parsed
/// and kept, then its entities are built off to the side (staged) a piece at a time, so that
/// the load only has to bring them to life. What is built makes no callback and nothing the
/// game can see; errors are left for the load to report.
class ScenePreparation {
public:
    ScenePreparation(World& world, std::string file);
    /// Frees whatever was built.
    ~ScenePreparation();
    ScenePreparation(const ScenePreparation&) = delete;
    ScenePreparation& operator=(const ScenePreparation&) = delete;
    /// The scene file being prepared.
    const std::string& file() const;
    /// True when nothing is left to do: built, or given up on a file that does not load.
    bool finished() const;
    /// Does the next piece of work (parses one file, or builds one piece of the scene); true
    /// when finished.
    bool step();
    /// The built scene's roots for a load of the file whose text is now `text`, finishing
    /// first what is left. Empty when the build cannot stand in for a fresh one (the scene or
    /// a template file changed, or something does not load: the fresh build says what).
    std::vector<Entity*> take(std::string_view text);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

/// A scene file and the template files it places, read and parsed on a thread of their own
/// (the start does this while the window and the graphics driver open). The load of the same
/// scene takes what is unchanged since and reads the rest as usual, errors and all.
class SceneReadAhead {
public:
    SceneReadAhead(std::string file, std::string templateDir);
    /// Waits for the thread.
    ~SceneReadAhead();
    SceneReadAhead(const SceneReadAhead&) = delete;
    SceneReadAhead& operator=(const SceneReadAhead&) = delete;
    /// The scene file read ahead.
    const std::string& file() const;
    /// Returns once the files are read and parsed.
    void wait() const;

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
    /// As `buildScene` for the file read ahead, whose text is now `text`: `used` is false (and
    /// nothing built) when that text is not what was read ahead. The template files read
    /// ahead are kept by the world's `TemplateDocs` either way.
    static std::vector<Entity*> buildReadAhead(World& world, SceneReadAhead& ahead,
                                               std::string_view text, std::string& error,
                                               bool& used);
    /// Builds a template from JSON text under `holder` (an inactive entity that keeps the
    /// world's templates). Returns its root, or null with `error` set.
    static Entity* buildTemplate(World& world, std::string_view json, const std::string& file,
                                 Entity& holder, std::string& error);
    /// Reads a whole file; false when it cannot be read.
    static bool readFile(const std::string& path, std::string& out);
    /// True for a name that stays below the asset folder ("characters/Skin0").
    static bool safeAssetName(const std::string& name);

    /// The world's entity store as the loader uses it: a staged entity, and freeing one.
    static Entity& stageEntity(World& world, std::string name, Entity* parent);
    static void freeStaged(World& world, Entity& e);
    /// While it lives, template loads log nothing and the world's last load error stays as it
    /// was: for work done ahead of a load, which leaves errors to the load itself.
    class QuietLoads {
    public:
        explicit QuietLoads(World& world);
        ~QuietLoads();
        QuietLoads(const QuietLoads&) = delete;
        QuietLoads& operator=(const QuietLoads&) = delete;

    private:
        World& world_;
        std::string lastError_;
    };
};

} // namespace td
