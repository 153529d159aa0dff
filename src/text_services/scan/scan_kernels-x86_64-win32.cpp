// The kernels of an x86-64 Windows target: none on 64-byte vectors, for
// mingw-w64 cannot align the stack for them.
#include "text_services/scan/scan_kernel.h"

#include <array>

namespace tullog {

std::span<const ScanKernel> scan_kernels() {
  static const std::array<ScanKernel, 3> kernels{detail::kAvx2Kernel, detail::kSse2Kernel, detail::kPortableKernel};
  return kernels;
}

}  // namespace tullog
