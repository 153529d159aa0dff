// The kernel on 32-byte vectors.
#include "text_services/scan/scan_blocks_avx2.h"

namespace tullog::detail {

extern constinit const ScanKernel kAvx2Kernel = kernel_of<Avx2Block, Avx2Block, Avx2PickTest>("avx2", has_avx2, false, drop_nul_bytes_avx2);

}  // namespace tullog::detail
