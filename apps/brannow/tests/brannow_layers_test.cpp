// The front end's include graph against the layer picture of its README: no include cycle
// among its files (a.cpp and a.h one unit), no include that goes up a layer, every include
// between two files of one layer drawn in the picture, and every drawn one still there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

namespace fs = std::filesystem;

using Graph = std::map<std::string, std::set<std::string>>;

// The front end's folder: this file lives in its tests/.
const fs::path kFolder = fs::path(__FILE__).parent_path().parent_path();

// Each unit (file name without extension) and the units of the folder it includes.
Graph include_graph() {
  Graph g;
  const std::regex include(R"(^\s*#\s*include\s+"([A-Za-z0-9_]+)\.h")");
  for (const auto &e : fs::directory_iterator(kFolder)) {
    const fs::path &p = e.path();
    if (p.extension() != ".cpp" && p.extension() != ".h") continue;
    const std::string unit = p.stem().string();
    g[unit];
    std::istringstream text(testkit::read_text(p.string()));
    std::smatch m;
    for (std::string line; std::getline(text, line);)
      if (std::regex_search(line, m, include) && m[1] != unit && fs::exists(kFolder / (m[1].str() + ".h")))
        g[unit].insert(m[1]);
  }
  return g;
}

// The strongly connected sets of more than one unit (Tarjan), each sorted.
std::vector<std::vector<std::string>> cycles(const Graph &g) {
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::vector<std::string>> found;
  int next = 0;
  std::function<void(const std::string &)> visit = [&](const std::string &v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    for (const std::string &w : g.at(v)) {
      if (!index.count(w)) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (on_stack.count(w)) {
        low[v] = std::min(low[v], index[w]);
      }
    }
    if (low[v] != index[v]) return;
    std::vector<std::string> set;
    for (std::string w; w != v;) {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      set.push_back(w);
    }
    if (set.size() > 1) {
      std::sort(set.begin(), set.end());
      found.push_back(set);
    }
  };
  for (const auto &u : g)
    if (!index.count(u.first)) visit(u.first);
  return found;
}

// The README's picture: a layer per "N name" line, then its files, "a -> b, c" drawing includes
// (a line ending in a comma goes on in the next).
struct Picture {
  std::map<std::string, int> layer;  // unit -> layer number
  std::set<std::pair<std::string, std::string>> edges;
  std::vector<std::string> faults;
};

Picture read_picture() {
  Picture p;
  std::istringstream text(testkit::read_text((kFolder / "README.md").string()));
  std::string line;
  while (std::getline(text, line) && line != "## Layers") {
  }
  while (std::getline(text, line) && line != "```") {
  }
  const std::regex header(R"(^(\d+) )"), name(R"([A-Za-z0-9_]+)");
  int current = -1;
  std::string from;  // the file a continued arrow line draws from
  while (std::getline(text, line) && line != "```") {
    std::smatch m;
    if (std::regex_search(line, m, header)) {
      current = std::stoi(m[1]);
      continue;
    }
    std::string targets = line;
    const size_t arrow = line.find("->");
    if (arrow != std::string::npos) {
      std::smatch left;
      const std::string head = line.substr(0, arrow);
      if (!std::regex_search(head, left, name)) p.faults.push_back("no file before -> in: " + line);
      from = "brannow_" + left.str();
      targets = line.substr(arrow + 2);
    }
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(targets.begin(), targets.end(), name); it != std::sregex_iterator(); ++it)
      names.push_back("brannow_" + it->str());
    if (!from.empty()) {
      for (const std::string &to : names) p.edges.insert({from, to});
      names = {from};
    }
    for (const std::string &unit : names) {
      if (p.layer.count(unit) && p.layer[unit] != current)
        p.faults.push_back(unit + " is in two layers");
      else if (!p.layer.count(unit))
        p.layer[unit] = current;
    }
    // A line ending in a comma goes on in the next one.
    const size_t last = line.find_last_not_of(' ');
    if (last == std::string::npos || line[last] != ',') from.clear();
  }
  if (p.layer.empty()) p.faults.push_back("no layer picture under \"## Layers\"");
  return p;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

TEST(FrontEndLayers, NoIncludeCycles) {
  const Graph g = include_graph();
  ASSERT_GT(g.size(), 10u) << kFolder;
  for (const auto &c : cycles(g)) ADD_FAILURE() << c.size() << " files in one include cycle: " << joined(c);
}

TEST(FrontEndLayers, IncludesGoDownTheReadmePicture) {
  const Graph g = include_graph();
  const Picture p = read_picture();
  for (const std::string &f : p.faults) ADD_FAILURE() << "README picture: " << f;
  for (const auto &u : g)
    if (!p.layer.count(u.first)) ADD_FAILURE() << u.first << " is in no layer of the picture";
  for (const auto &l : p.layer)
    if (!g.count(l.first)) ADD_FAILURE() << "the picture names " << l.first << ", which is no file";
  for (const auto &u : g) {
    if (!p.layer.count(u.first)) continue;
    for (const std::string &to : u.second) {
      if (!p.layer.count(to)) continue;
      const int from_layer = p.layer.at(u.first), to_layer = p.layer.at(to);
      if (to_layer > from_layer)
        ADD_FAILURE() << u.first << " includes " << to << ", a layer up";
      else if (to_layer == from_layer && !p.edges.count({u.first, to}))
        ADD_FAILURE() << u.first << " includes " << to << ", which the picture does not draw";
    }
  }
  for (const auto &e : p.edges)
    if (!g.count(e.first) || !g.at(e.first).count(e.second))
      ADD_FAILURE() << "the picture draws " << e.first << " -> " << e.second << ", which is no include";
}

}  // namespace
