// The scan kernels: the line scan compiled once for each instruction set,
// a source file each, and the one a run uses, chosen once as the program
// starts. TULLOG_KERNEL names a kernel to use instead of the default, the
// widest this processor runs that is not kept for being named; a name
// that is unknown, or of a kernel this processor cannot run, is passed
// over as if unset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "text_services/scan/line_scan_data.h"

namespace tullog {

// One instruction set's scans: the same results as every other kernel's.
struct ScanKernel {
  std::string_view name;
  // Whether this processor, on this platform, runs the kernel.
  bool (*supported)();
  // Whether it runs only where TULLOG_KERNEL names it: a kernel whose
  // tests have never run on a processor that has its instruction set.
  bool by_name_only;
  std::size_t (*ordinary_prefix)(const char* data, std::size_t size);
  std::size_t (*nul_prefix)(const char* data, std::size_t size);
  std::size_t (*clean_lines)(const char* data, std::size_t size, const LinePick& pick, CleanLines& found);
  std::size_t (*drop_nul_bytes)(const char* data, std::size_t size, char* to);
  // For each of the `windows` whole windows of kByteMarksWindow bytes from
  // `data`, a word in `marks` whose bit b marks byte b of the window that
  // equals `byte`.
  void (*byte_marks)(const char* data, std::size_t windows, char byte, std::uint64_t* marks);
};

namespace detail {

// The kernels, a file each; only the tables (scan_kernels-*.cpp, one for
// each kind of target, picked by the build) name them, and each table
// only those its target builds.
extern const ScanKernel kAvx512Kernel;
extern const ScanKernel kAvx2Kernel;
extern const ScanKernel kSse2Kernel;
extern const ScanKernel kNeonKernel;
extern const ScanKernel kPortableKernel;

}  // namespace detail

// The environment variable that names the kernel to use.
constexpr std::string_view kKernelVariable = "TULLOG_KERNEL";

// The kernels this build holds, widest first; the portable one, which
// every processor runs, last.
std::span<const ScanKernel> scan_kernels();

// The kernel named `name` among scan_kernels() when this processor runs
// it, else the first of them it runs that is not by_name_only.
const ScanKernel& choose_kernel(std::string_view name);

// The kernel this run scans with: choose_kernel of TULLOG_KERNEL (empty
// when unset), looked up at the first call (choose_scan_kernel's, as the
// program starts, line_scan.h).
const ScanKernel& scan_kernel();

}  // namespace tullog
