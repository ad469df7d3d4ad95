#pragma once

#include <vector>

#include "platform/core/Registry.h"

class GenerateLevel;

/// Difficulty that grows with the run. The segment pool starts with its own templates (the
/// gentle ones, so a run always opens on one of them); the templates of each later tier join
/// the pool once the player has run that tier's distance from the generation point. The pool's
/// draw is left as it is: a joined template simply becomes one more entry it can draw.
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

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<LevelTiers>& t);

private:
    struct Waiting {
        td::TemplateRef templ;
        td::EntityRef instance;
        int tier = 0;
    };
    /// Hands the waiting instances of `tier` to the pool.
    void join(int tierIndex);

    td::EntityRef player_;
    // Every later template is copied at start, so joining a tier creates nothing mid-run.
    std::vector<Waiting> waiting_;
};
