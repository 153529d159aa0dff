// The kernels of a target the build has no vector kernel for (ARM64 among
// them, until a NEON kernel is listed here).
#include "text_services/scan_kernel.h"

#include <array>

std::span<const ScanKernel> scan_kernels() {
  static const std::array<ScanKernel, 1> kernels{kPortableKernel};
  return kernels;
}
