// How many processors a run may use on Linux: its affinity, and the CPU quota of its cgroups.
#include "platform/linux.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

namespace flogscan::platform {

namespace {

// The most that a file of the system's is read to: the files read here hold a line or a few.
constexpr std::size_t small_file_bound = 64 << 10;

// The content of a small file of the system's (under /proc or /sys), or nothing when it cannot
// be read. Such a file is read as any input is: it may be something else in a container or a
// forged tree, so it is opened without waiting (a FIFO would hold the open and the read for
// good), read only when it is a regular file (a device such as /dev/zero never ends), and
// only up to a bound, past which it is no such file.
std::optional<std::string> small_file(const std::string& path) {
  const int descriptor =
      retry_interrupted(open, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return std::nullopt;
  const File owner(descriptor);
  struct stat status {};
  if (retry_interrupted(fstat, descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string content;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return content;
    if (content.size() + static_cast<std::size_t>(got) > small_file_bound) return std::nullopt;
    content.append(chunk, static_cast<std::size_t>(got));
  }
}

// The CPU quota of one cgroup folder (cgroup v2's cpu.max, or v1's cfs files), as processors.
std::optional<std::size_t> folder_quota(const std::string& folder, bool unified) {
  if (unified) {
    const std::optional<std::string> limit = small_file(folder + "/cpu.max");
    return limit ? processors_of_quota(*limit) : std::nullopt;
  }
  const std::optional<std::string> quota = small_file(folder + "/cpu.cfs_quota_us");
  const std::optional<std::string> period = small_file(folder + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return processors_of_quota(*quota + " " + *period);
}

// The smallest CPU quota of the process's cgroup and those above it, as processors.
std::optional<std::size_t> cgroup_processors() {
  const std::optional<std::string> groups = small_file("/proc/self/cgroup");
  if (!groups) return std::nullopt;
  std::optional<std::size_t> least;
  std::size_t at = 0;
  while (at < groups->size()) {
    const std::size_t end = std::min(groups->find('\n', at), groups->size());
    const std::string line = groups->substr(at, end - at);
    at = end + 1;
    // "ID:CONTROLLERS:PATH"; cgroup v2 has no controllers, v1 lists "cpu" among them.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool unified = controllers.empty();
    std::string mount;
    if (unified) {
      mount = "/sys/fs/cgroup";
      if (!small_file(mount + "/cgroup.controllers")) mount = "/sys/fs/cgroup/unified";
    } else {
      const std::string list = "," + controllers + ",";
      if (list.find(",cpu,") == std::string::npos) continue;
      mount = "/sys/fs/cgroup/" + controllers;
      if (!small_file(mount + "/cpu.cfs_period_us")) mount = "/sys/fs/cgroup/cpu";
    }
    // Each folder from the process's own up to the root may cap it; inside a container the
    // path may name folders that the container's view does not have, which simply count not.
    for (;;) {
      if (const std::optional<std::size_t> quota = folder_quota(mount + path, unified)) {
        least = least ? std::min(*least, *quota) : *quota;
      }
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.rfind('/');
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }
  return least;
}

}  // namespace

std::optional<std::size_t> processors_of_quota(std::string_view limit) {
  const auto number = [&](std::size_t& at) -> std::optional<std::int64_t> {
    while (at < limit.size() && (limit[at] == ' ' || limit[at] == '\n' || limit[at] == '\t')) ++at;
    const bool negative = at < limit.size() && limit[at] == '-';
    if (negative) ++at;
    std::int64_t value = 0;
    const std::size_t from = at;
    while (at < limit.size() && limit[at] >= '0' && limit[at] <= '9') {
      const int digit = limit[at++] - '0';
      if (value > (INT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    if (at == from) return std::nullopt;
    return negative ? -value : value;
  };
  std::size_t at = 0;
  const std::optional<std::int64_t> quota = number(at);  // "max" (v2) and -1 (v1): no cap
  const std::optional<std::int64_t> period = number(at);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // Rounded up without adding the two, which may overflow for a quota near the largest number.
  const std::int64_t whole = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<std::size_t>(std::max<std::int64_t>(1, whole));
}

std::size_t usable_processors() {
  std::size_t processors = 1;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (retry_interrupted(sched_getaffinity, 0, sizeof allowed, &allowed) == 0) {
    processors = static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
  } else {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    processors = online > 0 ? static_cast<std::size_t>(online) : 1;
  }
  if (const std::optional<std::size_t> quota = cgroup_processors()) {
    processors = std::min(processors, *quota);
  }
  return processors;
}

}  // namespace flogscan::platform
