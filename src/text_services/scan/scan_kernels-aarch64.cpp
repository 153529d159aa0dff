// The kernels of an ARM64 target: NEON is part of every AArch64 processor.
#include "text_services/scan/scan_kernel.h"

#include <array>

namespace tullog {

std::span<const ScanKernel> scan_kernels() {
  static const std::array<ScanKernel, 2> kernels{detail::kNeonKernel, detail::kPortableKernel};
  return kernels;
}

}  // namespace tullog
