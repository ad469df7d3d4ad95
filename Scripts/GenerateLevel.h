#pragma once

#include <vector>

#include "platform/core/Registry.h"

/// The endless track: a pool holding one live instance of every segment template. It places
/// the next segment at the current one's end marker when the player passes the current one's
/// middle, and swaps the segment just left for a fresh copy once the player is in the new one.
class GenerateLevel : public td::Component {
public:
    /// The segment templates; pool entry i is always an instance of template i.
    std::vector<td::TemplateRef> levelPrefabs;
    /// Where the first segment stands; its y and z are every segment's y and z.
    td::EntityRef generationPoint;
    /// The pool: entry i is the live instance of template i.
    std::vector<td::EntityRef> levelPool;
    /// Pool index of the segment activated most recently.
    int currentLevelIndex = 0;
    /// Pool index of the segment the most recent one was placed after.
    int previousIndex = 0;
    /// How near the runner a segment's start must be for its scripts to run: well beyond the
    /// segments in play (the one the runner is in and the next, each about 90 long).
    static constexpr float kWakeDistance = 400;

    void start() override;

    /// Places and activates the next segment after the current one.
    void EnableLevel();
    /// Replaces the segment just left with a fresh inactive instance of its template.
    void DisableLevel();

    /// True once the pool has been built at start.
    bool ready() const { return ready_; }
    /// Makes room for `n` templates, so the difficulty tiers can refill the pool (its templates
    /// and entries, kept pairwise) without allocating.
    void reservePool(size_t n);
    /// Makes the memory of one more copy of each of `toCopy` (the copy that replaces a segment
    /// is made while the old one still stands), with what two of `inPlay` in play copy as they
    /// go (arrows, barrels, explosions) standing beside, so that no frame of a run takes memory
    /// for them once the pool is built.
    static void prepareCopies(td::World& w, const std::vector<const td::Entity*>& inPlay,
                              const std::vector<const td::Entity*>& toCopy);

    static void reflect(td::TypeBuilder<GenerateLevel>& t);

private:
    void InitializeLevelPool();
    void ActivateCurrentLevel();
    void ActivateNextLevel();
    /// A new inactive instance of template `i`, at the template's own position and rotation.
    td::Entity* makeInstance(size_t i);
    /// False (after logging why) when the pool cannot work with the scene's data.
    bool checkScene();
    /// True when `index` names a pool entry; else logs an error naming `field`.
    bool inPool(int index, const char* field);

    bool ready_ = false;
};
