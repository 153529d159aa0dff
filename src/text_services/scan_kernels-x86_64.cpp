// The kernels of an x86-64 target.
#include "text_services/scan_kernel.h"

#include <array>

namespace tullog {

std::span<const ScanKernel> scan_kernels() {
  static const std::array<ScanKernel, 4> kernels{kAvx512Kernel, kAvx2Kernel, kSse2Kernel, kPortableKernel};
  return kernels;
}

}  // namespace tullog
