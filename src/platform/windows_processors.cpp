// How many processors a run may use on Windows.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/platform.hpp"
#include "platform/windows_owners.hpp"

namespace flogscan::platform {

// The processors of the process's affinity, never more than the system reports: Wine narrows
// the system's count to the processors its Linux process may use, but not the mask.
std::size_t usable_processors() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t reported = std::max<std::size_t>(1, system.dwNumberOfProcessors);
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    const auto allowed =
        static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
    return std::min(allowed, reported);
  }
  return reported;
}

}  // namespace flogscan::platform
