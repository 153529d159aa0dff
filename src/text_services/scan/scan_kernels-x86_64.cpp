// The kernels of an x86-64 target.
#include "text_services/scan/scan_kernel.h"

#include <array>

namespace tullog {

std::span<const ScanKernel> scan_kernels() {
  static const std::array<ScanKernel, 4> kernels{detail::kAvx512Kernel, detail::kAvx2Kernel, detail::kSse2Kernel, detail::kPortableKernel};
  return kernels;
}

}  // namespace tullog
