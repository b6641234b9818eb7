// Which vector units this processor runs, asked once.
#include "scan/kernels.hpp"

namespace flogscan {

std::vector<VectorWidth> vector_widths() {
  static const std::vector<VectorWidth> widths = [] {
    std::vector<VectorWidth> units{VectorWidth::scalar};
#if FLOGSCAN_BUILDS_SSE2
    units.push_back(VectorWidth::sse2);
#endif
#if FLOGSCAN_BUILDS_AVX2
    if (__builtin_cpu_supports("avx2")) units.push_back(VectorWidth::avx2);
#endif
    return units;
  }();
  return widths;
}

}  // namespace flogscan
