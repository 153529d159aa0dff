// The kernel on ordinary 64-bit words, for a processor without a vector unit
// the build knows; every processor runs it.
#include "text_services/scan/scan_blocks.h"

namespace tullog::detail {

namespace {

bool always() { return true; }

}  // namespace

extern constinit const ScanKernel kPortableKernel = kernel_of<WordBlock, WordBlock, ScalarPickTest>("portable", always);

}  // namespace tullog::detail
