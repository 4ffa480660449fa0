// The build ids of the modules loaded in this process, as a minidump user
// stream that the crash handler adds to every dump. Windows' dump writer
// copies each module's CodeView record into the dump's module list, Wine's
// leaves it out; this stream names the exact build of every module on both,
// so scripts/symbolize can match each module to its debug file.
//
// The stream's layout (little-endian, no padding beyond what is listed):
//
//   header   u32 signature kModuleStreamSignature, u32 version 1,
//            u32 record size (kModuleRecordSize), u32 record count
//   records  u64 base address, u32 size of the image,
//            u32 flags (bit 0: the module has a CodeView "RSDS" record),
//            u8[16] its GUID, u32 its age (both 0 without one),
//            u32 reserved (0), u16[260] the module's path, NUL-terminated
//            (cut at 259 units)
#ifndef RUNNER_MODULE_BUILD_IDS_H_
#define RUNNER_MODULE_BUILD_IDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devozore {

// The stream's type in the dump's directory: above LastReservedStream, so
// readers that do not know it skip it.
inline constexpr uint32_t kModuleStreamType = 0x445A0001;
// "DZMB" read as a little-endian u32.
inline constexpr uint32_t kModuleStreamSignature = 0x424D5A44;
inline constexpr uint32_t kModuleStreamVersion = 1;
inline constexpr size_t kModulePathUnits = 260;
inline constexpr size_t kModuleRecordSize =
    8 + 4 + 4 + 16 + 4 + 4 + 2 * kModulePathUnits;

// A build id as the PE debug directory's CodeView record holds it.
struct BuildId {
  bool present = false;
  uint8_t guid[16] = {};
  uint32_t age = 0;
};

// The CodeView record of the image mapped at `image` (`image_size` bytes, as
// the loader mapped it). Reads only inside those bytes; an image without a
// debug directory, without a CodeView entry, or whose headers point outside
// it gives a BuildId with `present` false. Any thread.
BuildId BuildIdOfMappedImage(const uint8_t* image, size_t image_size);

// The stream (header and one record per module) for the modules loaded in
// this process now, in the loader's order. Any thread; allocates. Gives a
// header with no records when the system cannot list the modules.
std::vector<uint8_t> LoadedModulesStream();

}  // namespace devozore

#endif  // RUNNER_MODULE_BUILD_IDS_H_
