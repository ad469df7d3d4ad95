/*
 * Advances the registered animators and hands out their controllers by name through a cache. An
 * animator that leaves keeps an empty slot, which the loops skip until animate() compacts the list
 * after its pass. Controllers come from JSON files in the anims asset folder or from text given by
 * the caller, and both routes fill the same cache.
 */
#include "platform/anim/AnimationSystem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/anim/Animator.h"

namespace td {

namespace {

/// Asset names only name files below the asset folder.
bool safeName(const std::string& n) {
    // Any ".." is refused, even inside a name such as "a..b", so the path built in controller()
    // cannot climb out of the folder.
    if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos)
        return false;
    return std::all_of(n.begin(), n.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/' ||
               c == '.' || c == ' ';
    });
}

} // namespace

void AnimationSystem::animate(World&, float dt) {
    // Animators enabled during this pass (by an event) start next frame.
    size_t n = animators_.size();
    for (size_t i = 0; i < n; ++i)
        if (Animator* a = animators_[i])
            a->advance(dt);
    animators_.compact();
}

int32_t& AnimationSystem::slotOf(Animator& a) {
    return a.systemIndex_;
}

// With n = 100 this makes room for 200 slots: a hundred leaving and a hundred joining in one
// frame.
void AnimationSystem::reserve(size_t n) {
    // Slots of animators that left stay until the list is compacted at the end of the frame.
    animators_.reserve(2 * n);
}

void AnimationSystem::add(Animator& a) {
    if (a.system_ == this && a.systemIndex_ >= 0)
        return;
    a.system_ = this;
    animators_.add(a);
}

void AnimationSystem::remove(Animator& a) {
    if (a.system_ != this || a.systemIndex_ < 0)
        return;
    animators_.remove(a);
    a.system_ = nullptr;
}

// Unlike animate(), this reads the size again on each turn, so animators added during the loop are
// settled too.
void AnimationSystem::settlePoses() {
    for (size_t i = 0; i < animators_.size(); ++i)
        if (Animator* a = animators_[i])
            a->settlePose();
}

size_t AnimationSystem::animatorCount() const {
    return animators_.count();
}

void AnimationSystem::preloadAll(World& world) {
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::path(world.assetDir()) / "anims", ec);
    // A missing folder sets `ec` and skips the loop. Subfolders are not entered, so a controller
    // in one loads on first request.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (p.extension() == ".json" && safeName(p.stem().string()))
            controller(world, p.stem().string());
    }
}

std::shared_ptr<const AnimatorController> AnimationSystem::controller(World& world,
                                                                      const std::string& name) {
    auto it = cache_.find(name);
    if (it != cache_.end())
        return it->second;
    std::string path = world.assetDir() + "/anims/" + name + ".json";
    std::shared_ptr<const AnimatorController> c;
    if (!safeName(name)) {
        world.log().error("Animator controller '" + name +
                          "': not a valid asset name (letters, digits, '_', '-', '/')");
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            world.log().error(path + ": cannot open animator controller '" + name + "'");
        } else {
            std::ostringstream ss;
            ss << in.rdbuf();
            std::string error;
            c = parseAnimatorController(ss.str(), name, path, error);
            if (!c)
                world.log().error(error);
        }
    }
    // Failures are cached as null too, so a missing file is logged once and not read again until
    // addController() replaces the entry.
    cache_[name] = c;
    return c;
}

std::shared_ptr<const AnimatorController> AnimationSystem::addController(World& world,
                                                                         const std::string& name,
                                                                         std::string_view json,
                                                                         const std::string& label) {
    std::string error;
    auto c = parseAnimatorController(json, name, label, error);
    if (!c) {
        world.log().error(error);
        return nullptr;
    }
    // Replaces an earlier entry of that name, but whoever holds the old controller keeps it alive.
    // Text that fails to parse never gets here, leaving the earlier entry in place.
    cache_[name] = c;
    return c;
}

} // namespace td
