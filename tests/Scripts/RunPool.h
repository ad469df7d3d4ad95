#pragma once
// The shipped run scene, read from the assets, with its segment pool set by a test.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Reflect.h"

namespace gametest {

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// The run scene as the game ships it (comments allowed, as the loader allows them).
inline td::Json shippedRunScene() {
    return td::Json::parse(readText(std::string(TD_ASSET_DIR) + "/scenes/1.json"), nullptr, true,
                           true);
}

/// Every segment template of `scene`, in scene order.
inline std::vector<std::string> segmentTemplates(const td::Json& scene) {
    std::vector<std::string> names;
    for (auto& e : scene["entities"])
        if (e.value("name", "") == "Templates")
            for (auto& t : e["children"])
                names.push_back(t["name"].get<std::string>());
    return names;
}

/// The templates `scene`'s own pool holds, the ones a run opens on.
inline std::vector<std::string> poolTemplates(const td::Json& scene) {
    std::vector<std::string> names;
    for (auto& e : scene["entities"])
        if (e.value("name", "") == "Game")
            for (auto& c : e["components"])
                if (c["type"] == "GenerateLevel")
                    for (auto& p : c["levelPrefabs"])
                        names.push_back(p["path"].get<std::string>().substr(10));
    return names;
}

/// `scene` without its difficulty tiers and with a pool of exactly `pool` (template names;
/// a name twice gives two copies of it).
inline td::Json withPool(td::Json scene, const std::vector<std::string>& pool) {
    for (auto& e : scene["entities"]) {
        if (e.value("name", "") != "Game")
            continue;
        auto& comps = e["components"];
        for (size_t i = 0; i < comps.size();) {
            if (comps[i]["type"] == "LevelTiers") {
                comps.erase(i);
                continue;
            }
            if (comps[i]["type"] == "GenerateLevel") {
                comps[i]["levelPrefabs"] = td::Json::array();
                for (auto& n : pool)
                    comps[i]["levelPrefabs"].push_back({{"path", "Templates/" + n}});
            }
            ++i;
        }
    }
    return scene;
}

} // namespace gametest
