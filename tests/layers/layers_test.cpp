// The layer rule of the source tree: a file under src/<folder>/ includes only headers of its
// own folder, of lower layers, or of the engines its folder is allowed to use; the public
// header (no folder part) is allowed everywhere. No file installs a function while the
// library loads: a namespace-scope initialiser that calls an install function would let a
// lower layer call up without the include showing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lowest first. Folders of one rank may not include each other.
const std::map<std::string, int> kRank = {
    {"env", 0},      {"linalg", 1},  {"model", 2}, {"ext", 3},     {"presolve", 4},
    {"simplex", 4},  {"mipcuts", 4}, {"barrier", 5}, {"qp", 5},    {"network", 5},
    {"mip", 6},      {"solve", 7},   {"io", 8},    {"analysis", 8}, {"api", 9},
    {"jni", 10},
};

// Engines (ranks 4 to 6) reach another engine only through this list.
const std::map<std::string, std::set<std::string>> kEngineUses = {
    {"barrier", {"simplex"}},
    {"presolve", {"mipcuts"}},
    {"qp", {"simplex"}},
    {"network", {"simplex"}},
    {"mip", {"presolve", "simplex", "mipcuts", "barrier", "qp", "network"}},
};

bool is_engine(int rank) { return rank >= 4 && rank <= 6; }

// Empty when the include is allowed, else why not.
std::string layer_violation(const std::string &from, const std::string &to) {
    auto f = kRank.find(from), t = kRank.find(to);
    if (f == kRank.end()) return "folder '" + from + "' is not in the layer table";
    if (t == kRank.end()) return "folder '" + to + "' is not in the layer table";
    if (from == to) return {};
    if (is_engine(f->second) && is_engine(t->second)) {
        auto uses = kEngineUses.find(from);
        if (uses != kEngineUses.end() && uses->second.count(to)) return {};
        return "engine '" + from + "' may not use engine '" + to + "'";
    }
    if (t->second < f->second) return {};
    if (t->second == f->second) return "'" + from + "' and '" + to + "' share a layer";
    return "'" + to + "' is a higher layer than '" + from + "'";
}

struct Violation {
    std::string file;      // relative to src/, e.g. "model/change.cpp"
    std::string include;   // as written, e.g. "simplex/simplex_states.h"
    std::string why;
};

// Every quoted include under root whose folder part breaks the layer rule. An include without
// a folder part names the public header or a file beside the includer: both allowed.
std::vector<Violation> scan_tree(const fs::path &root) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Violation> out;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".c") continue;
        const fs::path rel = fs::relative(entry.path(), root);
        const std::string from = rel.begin()->string();
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include_line)) continue;
            const std::string inc = m[1].str();
            const auto slash = inc.find('/');
            if (slash == std::string::npos) continue;
            std::string why = layer_violation(from, inc.substr(0, slash));
            if (!why.empty()) out.push_back({rel.generic_string(), inc, why});
        }
    }
    return out;
}

// Namespace-scope declarations (starting in the first column) whose initialiser calls a
// function named *install*, under root: "file:line" for each.
std::vector<std::string> scan_installers(const fs::path &root) {
    static const std::regex installer(R"re(^[A-Za-z_\[][^;/]*=[^;/]*\w*install\w*\s*\()re");
    std::vector<std::string> out;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".c") continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (std::regex_search(line, installer))
                out.push_back(fs::relative(entry.path(), root).generic_string() + ":" +
                              std::to_string(n));
    }
    return out;
}

}  // namespace

TEST(Layers, RuleTable) {
    struct Case {
        const char *from, *to;
        bool allowed;
    };
    const Case cases[] = {
        {"linalg", "env", true},       {"linalg", "model", false},  {"env", "linalg", false},
        {"model", "linalg", true},     {"simplex", "model", true},  {"simplex", "presolve", false},
        {"presolve", "simplex", false}, {"barrier", "simplex", true}, {"barrier", "presolve", false},
        {"qp", "barrier", false},      {"mip", "network", true},    {"mip", "solve", false},
        {"solve", "mip", true},        {"io", "analysis", false},   {"api", "io", true},
        {"jni", "api", true},          {"api", "jni", false},       {"simplex", "solve", false},
        {"nowhere", "env", false},     {"env", "nowhere", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(layer_violation(c.from, c.to).empty(), c.allowed);
    }
}

TEST(Layers, ScanFindsUpwardIncludes) {
    const fs::path root = fs::temp_directory_path() / "qovra_layers_scan";
    fs::remove_all(root);
    fs::create_directories(root / "linalg");
    fs::create_directories(root / "simplex");
    {
        std::ofstream(root / "linalg" / "lu.cpp") << "#include <vector>\n"
                                                     "#include \"qovra.h\"\n"
                                                     "#include \"env/memory.h\"\n"
                                                     "  #  include \"simplex/dual_state.h\"\n"
                                                     "// #include \"model/model.h\" in a comment\n";
        std::ofstream(root / "simplex" / "run.h") << "#include \"linalg/lu.h\"\n";
    }
    const std::vector<Violation> found = scan_tree(root);
    fs::remove_all(root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "linalg/lu.cpp");
    EXPECT_EQ(found[0].include, "simplex/dual_state.h");
}

TEST(Layers, SourceTreeIncludesOnlyLowerLayers) {
    const fs::path src = fs::path(QOVRA_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    for (const Violation &v : scan_tree(src))
        ADD_FAILURE() << "src/" << v.file << " includes \"" << v.include << "\": " << v.why;
}

// Writes into the caller's settings blocks: an assignment, increment or byte copy through an
// environment's block pointer, or a pointer or reference to a block that is not const.
static std::vector<std::string> settings_writes(const std::string &text) {
    static const std::regex write(
        R"((lp|mip|bar|qp|net)_settings\s*->\s*\w+(\s*\[[^\]]*\])?\s*(=[^=]|\+=|-=|\*=|/=|\|=|&=|\+\+|--))"
        R"(|(\+\+|--)\s*[\w>.-]*(lp|mip|bar|qp|net)_settings\s*->)"
        R"(|mem(cpy|set|move)\s*\(\s*[^,;]*(lp|mip|bar|qp|net)_settings\b)");
    static const std::regex handle(
        R"((\bconst\s+)?\b(LpSettings|MipSettings|BarrierSettings|QpSettings|NetSettings)\s*[*&]\s*\w+\s*=\s*[^;]*_settings\b)");
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t comment = line.find("//");
        const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
        std::smatch m;
        if (std::regex_search(code, write) ||
            (std::regex_search(code, m, handle) && !m[1].matched))
            found.push_back(line);
    }
    return found;
}

TEST(Layers, SettingsScanFindsWrites) {
    const char *writes[] = {
        "    env->lp_settings->advind = 1;",
        "    run->env->bar_settings->barthreads += 2;",
        "    ++env->lp_settings->itlim;",
        "    std::memcpy(env->lp_settings, &saved, sizeof saved);",
        "    LpSettings *ps = env->lp_settings;",
        "    BarrierSettings &b = *clone->bar_settings;",
    };
    for (const char *w : writes) EXPECT_EQ(settings_writes(w).size(), 1u) << w;
    const char *reads[] = {
        "    const LpSettings *ps = run_lp(env);",
        "    if (env->lp_settings->advind == 2) return;",
        "    options.lp.advind = 1;",
        "    const LpSettings *ps = env->lp_settings;   // ps->advind = 1 in a comment",
        "    LpSettings *ps = &s->run->lp;",
    };
    for (const char *r : reads) EXPECT_TRUE(settings_writes(r).empty()) << r;
}

// Only the environment and the interface write the caller's settings: below them, the drivers
// adjust run options of their own and the engines read those.
TEST(Layers, NoSettingsWritesBelowTheInterface) {
    const fs::path src = fs::path(QOVRA_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    for (const auto &entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), src).generic_string();
        if (rel.rfind("env/", 0) == 0 || rel.rfind("api/", 0) == 0) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string &line : settings_writes(text.str()))
            ADD_FAILURE() << "src/" << rel << " writes the caller's settings: " << line;
    }
}

TEST(Layers, ScanFindsLoadTimeInstallers) {
    const fs::path root = fs::temp_directory_path() / "qovra_layers_installers";
    fs::remove_all(root);
    fs::create_directories(root / "analysis");
    {
        std::ofstream(root / "analysis" / "hook.cpp")
            << "namespace {\n"
               "[[maybe_unused]] const bool kInstalled = (sift_install_quality(measure), true);\n"
               "const int kSet = lp_install_engine_ops(&kOps);\n"
               "// const bool kOld = (x_install(f), true); in a comment\n"
               "void run() {\n"
               "    const bool done = (x_install(f), true);   // inside a function\n"
               "}\n"
               "const int kPlain = 3;\n"
               "}  // namespace\n";
    }
    const std::vector<std::string> found = scan_installers(root);
    fs::remove_all(root);
    EXPECT_EQ(found, (std::vector<std::string>{"analysis/hook.cpp:2", "analysis/hook.cpp:3"}));
}

TEST(Layers, NothingIsInstalledAtLoad) {
    const fs::path src = fs::path(QOVRA_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    for (const std::string &where : scan_installers(src))
        ADD_FAILURE() << "src/" << where << " installs a function while the library loads";
}
