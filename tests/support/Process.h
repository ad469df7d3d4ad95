#pragma once
// Runs the game binary and collects its standard output, for end-to-end tests.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

struct RunResult {
    int status = -1;
    std::string out;
    std::vector<nlohmann::json> lines; // stdout lines that parse as JSON
};

/// A fresh temporary folder, removed when the object goes.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& tag) {
        static int n = 0;
        path = std::filesystem::temp_directory_path() /
               ("td-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name, const std::string& text) const {
        auto p = path / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

/// Runs the game with `args`, in the folder `cwd` when one is given.
inline RunResult runBinary(const std::string& args, const std::string& cwd = "") {
    RunResult r;
    std::string cmd = std::string(TD_BINARY) + " " + args + " 2>/dev/null";
    if (!cwd.empty())
        cmd = "cd '" + cwd + "' && " + cmd;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos)
            end = r.out.size();
        auto line = r.out.substr(start, end - start);
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded())
            r.lines.push_back(j);
        start = end + 1;
    }
    return r;
}

/// The value printed under `label`, or null.
inline nlohmann::json valueOf(const RunResult& r, const std::string& label) {
    for (auto& l : r.lines)
        if (l.value("type", "") == "value" && l.value("label", nlohmann::json()) == label)
            return l["value"];
    return nullptr;
}

} // namespace testsupport
