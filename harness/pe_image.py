"""Reads what the tests check in a Windows PE image (an .exe or a .dll): its
headers, its sections and the DLLs its import tables name. Only 64-bit
images (PE32+) are read, the only kind the project builds."""

import collections
import struct

PE32_PLUS = 0x20b
IMPORT_DIRECTORY = 1
DELAY_IMPORT_DIRECTORY = 13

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
            self.sections.append(Section(name.rstrip(b'\0').decode('ascii', 'replace'),
                                         virtual_address, virtual_size, raw_offset, raw_size,
                                         characteristics))

    def offset(self, rva):
        """The file offset of the relative virtual address `rva`."""
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                return rva - s.virtual_address + s.raw_offset
        raise ValueError('address %#x lies in no section' % rva)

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
