#pragma once

#include <vector>

#include "platform/core/Registry.h"

class GenerateLevel;

/// Difficulty that grows with the run. The segment pool starts with its own templates (the
/// gentle ones, so a run always opens on one of them); the templates of each later tier join
/// the pool once the player has run that tier's distance from the generation point. The pool's
/// draw is left as it is; what changes is which entries the pool holds. While some joined
/// template has not been on the track yet, the pool holds only those templates and the segment
/// in play, so the draw has to pick a newcomer next; once every one has been placed, the pool
/// holds every joined template again. So a player meets each trap early in every run.
class LevelTiers : public td::Component {
public:
    /// The pool the tiers join.
    td::Ref<GenerateLevel> level;
    /// The templates of each tier and the distance run (world x past the generation point) at
    /// which they join.
    std::vector<td::TemplateRef> tier1;
    float tier1Distance = 150;
    std::vector<td::TemplateRef> tier2;
    float tier2Distance = 450;
    std::vector<td::TemplateRef> tier3;
    float tier3Distance = 900;
    /// Tiers joined so far (0 to 3).
    int tier = 0;
    /// The distance run, as last measured.
    float distance = 0;
    /// Joined templates not placed on the track yet this run.
    int unplaced = 0;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<LevelTiers>& t);

private:
    struct Entry {
        td::TemplateRef templ;
        /// The entry's copy while it is out of the pool (in the pool, the pool's own entry is
        /// the one that counts: it is swapped for a fresh copy after each use).
        td::EntityRef instance;
        int tier = 0;
        /// Where it stands in the pool, or -1 while it is out of it.
        int slot = -1;
        bool placed = false;
    };
    /// Marks the segment in play as placed; true if that was its first time.
    bool notePlaced(GenerateLevel& pool);
    /// True when only the segment in play is on the track, so the pool may be rearranged.
    static bool settled(const GenerateLevel& pool);
    /// Refills the pool: the segment in play and the unplaced templates, or every joined one.
    void rearrange(GenerateLevel& pool);

    td::EntityRef player_;
    // Every template, gentle ones first, in tier order. Later templates are copied at start, so
    // joining a tier creates nothing mid-run.
    std::vector<Entry> entries_;
    bool dirty_ = false;
    bool broken_ = false;
};
