// The kernels of an x86-64 Windows target: none on 64-byte vectors, for
// mingw-w64 cannot align the stack for them.
#include "text_services/scan_kernel.h"

#include <array>

namespace tullog {

std::span<const ScanKernel> scan_kernels() {
  static const std::array<ScanKernel, 3> kernels{kAvx2Kernel, kSse2Kernel, kPortableKernel};
  return kernels;
}

}  // namespace tullog
