"""Reads what the tests and scripts/symbolize need of a Windows PE image (an
.exe, a .dll or a debug file that scripts/debug-file wrote): its headers, its
sections and their contents, the DLLs its import tables name, its build id
and its unwind table. Only 64-bit images (PE32+) are read, the only kind the
project builds. A damaged image raises ValueError, or struct.error for one
cut short."""

import collections
import struct

PE32_PLUS = 0x20b
IMPORT_DIRECTORY = 1
EXCEPTION_DIRECTORY = 3
DEBUG_DIRECTORY = 6
DELAY_IMPORT_DIRECTORY = 13
DEBUG_TYPE_CODEVIEW = 2
SCN_MEM_EXECUTE = 0x20000000

Section = collections.namedtuple(
    'Section', 'name virtual_address virtual_size raw_offset raw_size characteristics')


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b'MZ':
            raise ValueError('not a PE image: no MZ header')
        self.pe = struct.unpack_from('<I', data, 0x3c)[0]
        if data[self.pe:self.pe + 4] != b'PE\0\0':
            raise ValueError('not a PE image: no PE signature')
        (self.machine, section_count, self.time_stamp, self.symbol_table, self.symbol_count,
         optional_size, self.characteristics) = struct.unpack_from('<HHIIIHH', data, self.pe + 4)
        self.optional = self.pe + 24
        if struct.unpack_from('<H', data, self.optional)[0] != PE32_PLUS:
            raise ValueError('not a 64-bit (PE32+) image')
        self.image_base, = struct.unpack_from('<Q', data, self.optional + 24)
        self.image_size, _, self.check_sum = struct.unpack_from('<III', data, self.optional + 56)
        self.dll_characteristics_at = self.optional + 70
        self.dll_characteristics = struct.unpack_from('<H', data, self.dll_characteristics_at)[0]
        directory_count = struct.unpack_from('<I', data, self.optional + 108)[0]
        self.directories = [struct.unpack_from('<II', data, self.optional + 112 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        self.section_table = self.optional + optional_size  # 40 bytes a section
        for i in range(section_count):
            at = self.section_table + 40 * i
            name, virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from(
                '<8sIIII', data, at)
            characteristics = struct.unpack_from('<I', data, at + 36)[0]
            self.sections.append(Section(self._section_name(name),
                                         virtual_address, virtual_size, raw_offset, raw_size,
                                         characteristics))

    def _section_name(self, raw):
        """A section's name; a long one ("/N") from the string table that
        follows the COFF symbol table, where it lies at offset N."""
        name = raw.rstrip(b'\0').decode('ascii', 'replace')
        if name[:1] == '/' and name[1:].isdigit() and self.symbol_table:
            start = self.symbol_table + 18 * self.symbol_count + int(name[1:])
            end = self.data.find(b'\0', start)
            if 0 <= start < end:
                return self.data[start:end].decode('ascii', 'replace')
        return name

    def offset(self, rva):
        """The file offset of the relative virtual address `rva`."""
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                return rva - s.virtual_address + s.raw_offset
        raise ValueError('address %#x lies in no section' % rva)

    def read(self, rva, size):
        """The SIZE bytes at RVA, or None where the file holds no content
        for them (a section without raw data, as the code in a debug
        file, or an address in no section)."""
        for s in self.sections:
            if s.virtual_address <= rva and rva + size <= s.virtual_address + max(
                    s.virtual_size, s.raw_size):
                if s.raw_size == 0 or s.raw_offset == 0:
                    return None
                start = rva - s.virtual_address
                content = self.data[s.raw_offset + start:s.raw_offset + min(start + size,
                                                                             s.raw_size)]
                return content + b'\0' * (size - len(content))
        return None

    def is_code(self, rva):
        """Whether RVA lies in an executable section."""
        return any(s.virtual_address <= rva < s.virtual_address + s.virtual_size and
                   s.characteristics & SCN_MEM_EXECUTE for s in self.sections)

    def build_id(self):
        """The build id that the linker's --build-id writes, the GUID and age
        of the debug directory's CodeView ("RSDS") record, as the 32 hex
        digits of the GUID as stored and the age, "-" between; None without
        one."""
        if DEBUG_DIRECTORY >= len(self.directories):
            return None
        rva, size = self.directories[DEBUG_DIRECTORY]
        entries = self.read(rva, size) if rva else None
        for at in range(0, len(entries or b'') - 27, 28):
            kind, data_size, data_rva = struct.unpack_from('<12xIIII', entries, at)[:3]
            if kind == DEBUG_TYPE_CODEVIEW and data_size >= 24 and data_rva:
                record = self.read(data_rva, 24)
                if record and record[:4] == b'RSDS':
                    return build_id_text(record[4:20], struct.unpack_from('<I', record, 20)[0])
        return None

    def unwind_table(self):
        """The exception directory (.pdata) as a sorted list of
        (begin RVA, end RVA, unwind info RVA); empty without one or when the
        file holds no content for it."""
        if EXCEPTION_DIRECTORY >= len(self.directories):
            return []
        rva, size = self.directories[EXCEPTION_DIRECTORY]
        table = self.read(rva, size) if rva and size else None
        if table is None:
            return []
        return sorted(struct.unpack_from('<III', table, at) for at in range(0, size - 11, 12))

    def _name(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b'\0', start)].decode('ascii')

    def imported_dlls(self):
        """The DLL names of the import table and of the delay-load table, as
        written in the image, in table order."""
        names = []
        # (directory, size of one descriptor, offset of the name's address)
        for directory, size, name_at in ((IMPORT_DIRECTORY, 20, 12),
                                         (DELAY_IMPORT_DIRECTORY, 32, 4)):
            if directory >= len(self.directories) or not self.directories[directory][0]:
                continue
            entry = self.offset(self.directories[directory][0])
            while any(self.data[entry:entry + size]):
                names.append(self._name(struct.unpack_from('<I', self.data, entry + name_at)[0]))
                entry += size
        return names


def read(path):
    with open(path, 'rb') as image:
        return PeImage(image.read())


def build_id_text(guid, age):
    """A build id as build_id() writes it, from the GUID's 16 bytes as stored
    and the age."""
    return '%s-%d' % (bytes(guid).hex(), age)
