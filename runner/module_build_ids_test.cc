/*
 * Checks BuildIdOfMappedImage against a hand-built 64-bit image in which each case damages one
 * header, offset or size. It also checks that LoadedModulesStream has a consistent header, and a
 * record for the test program whose flags, GUID, age and path agree with a fresh read of its own
 * mapped image.
 */
#include "runner/module_build_ids.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace devozore {
namespace {

constexpr uint8_t kGuid[16] = {0x50, 0xab, 0xe5, 0xeb, 0x4f, 0xb1, 0x80, 0xc0,
                               0x57, 0x23, 0xd2, 0x3f, 0xb8, 0x67, 0xdb, 0xf0};
// Layout of the 0x400-byte image: the 264-byte NT headers at 0x80 end at 0x188, and three 28-byte
// debug entries at 0x200 end at 0x254, so neither overlaps the record at 0x300.
constexpr size_t kImageSize = 0x400;
constexpr LONG kNtHeaders = 0x80;
constexpr DWORD kDebugDirectory = 0x200;
constexpr DWORD kRecord = 0x300;

template <typename T>
void Put(std::vector<uint8_t>& image, size_t offset, const T& value) {
  std::memcpy(image.data() + offset, &value, sizeof(T));
}

// A mapped image of kImageSize bytes: headers, a debug directory of
// `entries` entries at kDebugDirectory whose last is a CodeView entry for the
// record at `record_rva`, and there an "RSDS" record with kGuid, age 3.
std::vector<uint8_t> Image(int entries = 1, DWORD record_rva = kRecord,
                           const char* signature = "RSDS") {
  std::vector<uint8_t> image(kImageSize);
  IMAGE_DOS_HEADER dos{};
  dos.e_magic = IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = kNtHeaders;
  Put(image, 0, dos);
  IMAGE_NT_HEADERS64 nt{};
  nt.Signature = IMAGE_NT_SIGNATURE;
  nt.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  nt.OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
  nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG] = {
      kDebugDirectory,
      static_cast<DWORD>(entries * sizeof(IMAGE_DEBUG_DIRECTORY))};
  Put(image, kNtHeaders, nt);
  for (int i = 0; i < entries; ++i) {
    IMAGE_DEBUG_DIRECTORY entry{};
    entry.Type =
        i + 1 == entries ? IMAGE_DEBUG_TYPE_CODEVIEW : IMAGE_DEBUG_TYPE_MISC;
    // 24 bytes, exactly kRsdsSize, so the size alone never disqualifies an entry.
    entry.SizeOfData = 24;
    entry.AddressOfRawData = record_rva;
    Put(image, kDebugDirectory + i * sizeof(entry), entry);
  }
  // The record is always written at kRecord, whatever `record_rva` is, so any other `record_rva`
  // leaves the entry pointing away from the real RSDS bytes.
  std::memcpy(image.data() + kRecord, signature, 4);
  std::memcpy(image.data() + kRecord + 4, kGuid, sizeof(kGuid));
  Put(image, kRecord + 20, uint32_t{3});
  return image;
}

TEST(ModuleBuildIdsTest, ReadsTheCodeViewRecordOnlyInsideTheImage) {
  std::vector<uint8_t> negative_offset = Image();
  // A value of -8 must be refused rather than read as a huge offset.
  Put(negative_offset, offsetof(IMAGE_DOS_HEADER, e_lfanew), LONG{-8});
  std::vector<uint8_t> headers_outside = Image();
  // kImageSize - 16 leaves 16 bytes, too few for IMAGE_NT_HEADERS64.
  Put(headers_outside, offsetof(IMAGE_DOS_HEADER, e_lfanew),
      LONG{kImageSize - 16});
  std::vector<uint8_t> no_directory = Image(0);
  std::vector<uint8_t> not_an_image = Image();
  not_an_image[0] = 'X';
  // A mapped size of 0x208 leaves 8 bytes at the directory, short of one 28-byte entry. A record
  // at 0x3F8 has only 8 of its 24 bytes inside the image.
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    size_t size;  // as the loader mapped it
    bool present;
  } cases[] = {
      {"one CodeView entry", Image(), kImageSize, true},
      {"after another entry", Image(3), kImageSize, true},
      {"no debug directory", no_directory, kImageSize, false},
      {"another kind of record", Image(1, kRecord, "NB10"), kImageSize, false},
      {"record outside the image", Image(1, kImageSize - 8), kImageSize, false},
      {"record address 0", Image(1, 0), kImageSize, false},
      {"directory outside the mapped size", Image(), kDebugDirectory + 8,
       false},
      {"no MZ header", not_an_image, kImageSize, false},
      {"negative header offset", negative_offset, kImageSize, false},
      {"headers outside the image", headers_outside, kImageSize, false},
      {"nothing mapped", {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BuildId id = BuildIdOfMappedImage(
        c.image.empty() ? nullptr : c.image.data(), c.size);
    EXPECT_EQ(id.present, c.present);
    if (c.present) {
      EXPECT_EQ(std::memcmp(id.guid, kGuid, sizeof(kGuid)), 0);
      EXPECT_EQ(id.age, 3u);
    } else {
      // A missing build id must also leave the age at its default of 0.
      EXPECT_EQ(id.age, 0u);
    }
  }
}

TEST(ModuleBuildIdsTest, TheStreamListsThisProgramWithItsBuildId) {
  const std::vector<uint8_t> stream = LoadedModulesStream();
  ASSERT_GE(stream.size(), 16u);
  uint32_t header[4];
  std::memcpy(header, stream.data(), sizeof(header));
  EXPECT_EQ(header[0], kModuleStreamSignature);
  EXPECT_EQ(header[1], kModuleStreamVersion);
  EXPECT_EQ(header[2], kModuleRecordSize);
  // The 16-byte header is followed by exactly record count times kModuleRecordSize (560) bytes.
  ASSERT_EQ(stream.size(), 16 + header[3] * kModuleRecordSize);

  const auto* self =
      reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  wchar_t self_path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self_path, MAX_PATH), 0u);
  bool found = false;
  for (uint32_t i = 0; i < header[3]; ++i) {
    // Offsets within a record: base 0, size 8, flags 12, GUID 16, age 32, reserved 36, path 40.
    const uint8_t* record = stream.data() + 16 + i * kModuleRecordSize;
    uint64_t base;
    uint32_t size, flags, age;
    std::memcpy(&base, record, 8);
    if (base != reinterpret_cast<uintptr_t>(self)) continue;
    found = true;
    std::memcpy(&size, record + 8, 4);
    std::memcpy(&flags, record + 12, 4);
    std::memcpy(&age, record + 32, 4);
    // The build links every module with --build-id.
    const BuildId id = BuildIdOfMappedImage(self, size);
    ASSERT_TRUE(id.present);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(std::memcmp(record + 16, id.guid, sizeof(id.guid)), 0);
    EXPECT_EQ(age, id.age);
    // The path ends at its first zero unit, which the record keeps within its 260 units.
    std::u16string path(reinterpret_cast<const char16_t*>(record + 40));
    EXPECT_EQ(path, std::u16string(reinterpret_cast<char16_t*>(self_path)));
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace devozore
