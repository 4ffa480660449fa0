/*
 * Walks the PE headers of an image as the loader mapped it to its CodeView "RSDS" record. It also
 * packs one fixed-size record per module, taken from a Toolhelp snapshot, behind a 16-byte header
 * to form the dump stream. Every read of the image goes through ReadAt, so a damaged or foreign
 * header yields a BuildId with `present` false rather than a read outside the mapping.
 */
#include "runner/module_build_ids.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <cstring>

#include "base/win/scoped_handles.h"

namespace devozore {
namespace {

// "RSDS", the CodeView record of a PDB 7.0 reference, which is what the
// linker's --build-id writes: the signature, a GUID and an age.
constexpr uint32_t kRsdsSignature = 0x53445352;
// Signature, GUID and age make 24 bytes, the least SizeOfData a CodeView entry must have to be
// read here.
constexpr size_t kRsdsSize = 4 + 16 + 4;
// A snapshot can fail with ERROR_BAD_LENGTH while the loader changes the
// list; it is then taken again.
constexpr int kSnapshotAttempts = 5;

// Copies a `T` from `offset` inside `image`; false when it does not fit.
template <typename T>
bool ReadAt(const uint8_t* image, size_t image_size, size_t offset, T* out) {
  // Written as a subtraction so that offset plus sizeof(T) cannot wrap around: offset 0x3F8 with a
  // 24-byte T in a 0x400-byte image leaves 8 bytes, fewer than 24, so the read is refused.
  if (offset > image_size || image_size - offset < sizeof(T)) return false;
  std::memcpy(out, image + offset, sizeof(T));
  return true;
}

template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

void AppendRecord(std::vector<uint8_t>& out, const MODULEENTRY32W& module) {
  const size_t size = module.modBaseSize;
  const BuildId id = BuildIdOfMappedImage(module.modBaseAddr, size);
  Append(out, static_cast<uint64_t>(
                  reinterpret_cast<uintptr_t>(module.modBaseAddr)));
  Append(out, static_cast<uint32_t>(size));
  Append(out, static_cast<uint32_t>(id.present ? 1 : 0));
  out.insert(out.end(), id.guid, id.guid + sizeof(id.guid));
  Append(out, id.age);
  Append(out, uint32_t{0});
  // Copies the path unit by unit into a zeroed array, stopping one unit short so the last unit
  // stays the terminator; longer paths are cut at 259 units.
  uint16_t path[kModulePathUnits] = {};
  for (size_t i = 0; i + 1 < kModulePathUnits && module.szExePath[i] != L'\0';
       ++i) {
    path[i] = static_cast<uint16_t>(module.szExePath[i]);
  }
  Append(out, path);
}

}  // namespace

BuildId BuildIdOfMappedImage(const uint8_t* image, size_t image_size) {
  BuildId id;
  IMAGE_DOS_HEADER dos;
  if (image == nullptr || !ReadAt(image, image_size, 0, &dos) ||
      dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) {
    return id;
  }
  IMAGE_NT_HEADERS64 nt;
  if (!ReadAt(image, image_size, static_cast<size_t>(dos.e_lfanew), &nt) ||
      nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_DEBUG) {
    return id;
  }
  const IMAGE_DATA_DIRECTORY& directory =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
  const size_t entries = directory.Size / sizeof(IMAGE_DEBUG_DIRECTORY);
  for (size_t i = 0; i < entries; ++i) {
    IMAGE_DEBUG_DIRECTORY entry;
    // RVAs serve directly as offsets into `image` because the image is read as mapped. A directory
    // running past `image_size` ends the search.
    if (!ReadAt(image, image_size, directory.VirtualAddress + i * sizeof(entry),
                &entry)) {
      return id;
    }
    // Skips entries of other types, entries with a zero address, and entries too short for an RSDS
    // record; the first CodeView entry that holds RSDS wins.
    if (entry.Type != IMAGE_DEBUG_TYPE_CODEVIEW ||
        entry.AddressOfRawData == 0 || entry.SizeOfData < kRsdsSize) {
      continue;
    }
    uint8_t record[kRsdsSize];
    uint32_t signature = 0;
    if (!ReadAt(image, image_size, entry.AddressOfRawData, &record)) continue;
    std::memcpy(&signature, record, 4);
    if (signature != kRsdsSignature) continue;
    id.present = true;
    std::memcpy(id.guid, record + 4, sizeof(id.guid));
    std::memcpy(&id.age, record + 20, sizeof(id.age));
    return id;
  }
  return id;
}

std::vector<uint8_t> LoadedModulesStream() {
  std::vector<uint8_t> records;
  uint32_t count = 0;
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
    raw = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    // Retries only on ERROR_BAD_LENGTH; success or any other error stops at once. After five
    // failed tries, the stream has no records.
    if (raw != INVALID_HANDLE_VALUE || GetLastError() != ERROR_BAD_LENGTH) {
      break;
    }
  }
  if (raw != INVALID_HANDLE_VALUE) {
    const KernelHandle snapshot(raw);
    MODULEENTRY32W module;
    module.dwSize = sizeof(module);
    for (BOOL more = Module32FirstW(snapshot.get(), &module); more;
         more = Module32NextW(snapshot.get(), &module)) {
      AppendRecord(records, module);
      ++count;
    }
  }
  std::vector<uint8_t> stream;
  Append(stream, kModuleStreamSignature);
  Append(stream, kModuleStreamVersion);
  Append(stream, static_cast<uint32_t>(kModuleRecordSize));
  // The count is written after the records are gathered, so it always matches the number of
  // records appended.
  Append(stream, count);
  stream.insert(stream.end(), records.begin(), records.end());
  return stream;
}

}  // namespace devozore
