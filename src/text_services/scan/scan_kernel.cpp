/*
 * Searches the kernel table in order, first by name and then by support, and keeps the result in a
 * function-local static.
 */
#include "text_services/scan/scan_kernel.h"

#include <cstdlib>
#include <string>

namespace tullog {

const ScanKernel& choose_kernel(std::string_view name) {
  const std::span<const ScanKernel> kernels = scan_kernels();
  for (const ScanKernel& kernel : kernels) {
    if (kernel.name == name && kernel.supported()) return kernel;
  }
  for (const ScanKernel& kernel : kernels) {
    if (kernel.supported() && !kernel.by_name_only) return kernel;
  }
  // Needs a table that is not empty: back() of an empty span is undefined.
  return kernels.back();
}

const ScanKernel& scan_kernel() {
  static const ScanKernel& chosen = []() -> const ScanKernel& {
    // getenv needs a terminating NUL, which a string_view does not promise.
    const char* const name = std::getenv(std::string(kKernelVariable).c_str());
    return choose_kernel(name != nullptr ? std::string_view(name) : std::string_view());
  }();
  return chosen;
}

}  // namespace tullog
