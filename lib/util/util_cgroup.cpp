// The directories of the process's cgroups, found the way the kernel lays them out: the
// membership in /proc/self/cgroup, the hierarchies' mounts in /proc/self/mountinfo; and the
// CPU quota they set. (What they leave of memory is the memory policy's, util_memory.cpp.)
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util.h"

namespace util {

namespace {

bool has_item(const std::string &list, const std::string &item) {
  std::stringstream items(list);
  std::string one;
  while (std::getline(items, one, ','))
    if (one == item) return true;
  return false;
}

// A field of /proc/self/mountinfo as the path it stands for: the kernel writes a space, a tab,
// a line break and a backslash in a path as octal escapes ("\040"), so that fields stay apart.
std::string mount_path(const std::string &field) {
  std::string path;
  for (size_t i = 0; i < field.size(); i++) {
    auto octal = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      path += char((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 | (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// Where a hierarchy is mounted, the cgroup path its mount shows as its root, and the
// process's cgroup in it.
struct Hierarchy {
  std::string root, mount, path;

  // The cgroup's directory and its ancestors' up to the mount, innermost first.
  std::vector<std::string> dirs() const {
    std::vector<std::string> all;
    if (mount.empty() || path.empty()) return all;
    // The path is the cgroup's within the whole hierarchy; the mount may show only part of it.
    std::string rel = path;
    if (root != "/" && rel.compare(0, root.size(), root) == 0) rel = rel.substr(root.size());
    std::string dir = mount + (rel == "/" ? "" : rel);
    for (;;) {
      all.push_back(dir);
      if (dir.size() <= mount.size()) return all;
      dir = dir.substr(0, dir.rfind('/'));
    }
  }
};

}  // namespace

CgroupDirs cgroup_dirs(const char *controller, const char *cgroup_file, const char *mountinfo_file) {
  Hierarchy v2, v1;
  std::ifstream mounts(mountinfo_file);
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream f(line);
    std::string id, parent, dev, root, mount, field;
    if (!(f >> id >> parent >> dev >> root >> mount)) continue;
    while (f >> field && field != "-") {
    }
    std::string type, source, options;
    if (!(f >> type >> source >> options)) continue;
    if (type == "cgroup2") v2 = {mount_path(root), mount_path(mount), ""};
    if (type == "cgroup" && has_item(options, controller)) v1 = {mount_path(root), mount_path(mount), ""};
  }
  std::ifstream groups(cgroup_file);
  for (std::string line; std::getline(groups, line);) {
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) v2.path = path;
    if (has_item(controllers, controller)) v1.path = path;
  }
  return {v2.dirs(), v1.dirs()};
}

long long cgroup_number(const std::string &file, std::string *rest) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word)) return -1;
  if (rest && !(in >> *rest)) rest->clear();
  if (word == "max") return -1;
  char *end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  return end && *end == '\0' ? v : -1;
}

namespace {

// The quota of one cgroup directory in processors, rounded up; 0 when it has none.
int quota_in(const std::string &dir, bool v2) {
  long long quota, period;
  if (v2) {
    std::string second;
    quota = cgroup_number(dir + "/cpu.max", &second);
    period = second.empty() ? -1 : std::strtoll(second.c_str(), nullptr, 10);
  } else {
    quota = cgroup_number(dir + "/cpu.cfs_quota_us");
    period = cgroup_number(dir + "/cpu.cfs_period_us");
  }
  if (quota <= 0 || period <= 0) return 0;
  return int(std::min<long long>((quota + period - 1) / period, INT_MAX));
}

}  // namespace

int cgroup_cpu_quota(const char *cgroup_file, const char *mountinfo_file) {
  const CgroupDirs dirs = cgroup_dirs("cpu", cgroup_file, mountinfo_file);
  int least = 0;
  for (bool v2 : {true, false})
    for (const std::string &dir : v2 ? dirs.v2 : dirs.v1) {
      const int q = quota_in(dir, v2);
      if (q > 0 && (least == 0 || q < least)) least = q;
    }
  return least;
}

}  // namespace util
