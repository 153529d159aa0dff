// The kernels of a target the build has no vector kernel for (s390x and
// 32-bit ARM among them).
#include "text_services/scan/scan_kernel.h"

#include <array>

namespace tullog {

std::span<const ScanKernel> scan_kernels() {
  static const std::array<ScanKernel, 1> kernels{detail::kPortableKernel};
  return kernels;
}

}  // namespace tullog
