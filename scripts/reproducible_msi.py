"""What scripts/package needs so that one commit always gives the same
installer, byte for byte:

  product-code VERSION
      The product code: a name-based UUID (uuid5, in the namespace below)
      over the version, so every version has its own code (a newer one
      upgrades an older one) and a version always has the same one.
  package-code VERSION EPOCH PATH...
      The package code: a name-based UUID over a SHA-256 of the version, the
      time stamp and every file of the PATHs (a folder with all the files
      under it, each by its path relative to the folder, in byte order; a
      file by its name). Installers that differ in what they install or how
      get different codes; the same inputs give the same code.
  heat-ids
      Copies wixl-heat's fragment from standard input to standard output,
      with each Directory's random Id replaced by one derived from the
      directory's path in the fragment.
  summary-times MSI EPOCH
      Sets the creation and last-saved times of the installer's summary
      information, which wixl takes from the clock, to EPOCH (seconds since
      1970, UTC), in place.

usage: python3 scripts/reproducible_msi.py COMMAND ARGUMENTS..."""

import hashlib
import os
import re
import struct
import sys
import uuid

# The namespace of Devozore's installer codes. Never change it: the product
# code of every released version is derived from it.
NAMESPACE = uuid.UUID('6c9c3fd8-55ea-4dc1-845d-524e67236f0b')


def msi_guid(value):
    return '{%s}' % str(value).upper()


def product_code(version):
    return msi_guid(uuid.uuid5(NAMESPACE, 'product ' + version))


def files_of(path):
    """(name, path) of every file that PATH stands for, in byte order."""
    if not os.path.isdir(path):
        return [(os.path.basename(path), path)]
    found = []
    for folder, _, names in os.walk(path):
        for name in names:
            full = os.path.join(folder, name)
            found.append((os.path.relpath(full, path), full))
    return sorted(found, key=lambda item: item[0].encode())


def package_code(version, epoch, paths):
    digest = hashlib.sha256()
    digest.update(('%s\0%s\0' % (version, epoch)).encode())
    for path in paths:
        for name, full in files_of(path):
            with open(full, 'rb') as file:
                content = file.read()
            digest.update(b'%s\0%d\0' % (name.encode(), len(content)))
            digest.update(content)
        digest.update(b'\0')
    return msi_guid(uuid.uuid5(NAMESPACE, 'package ' + digest.hexdigest()))


DIRECTORY_TAG = re.compile(r'<Directory\b[^>]*?(/?)>|</Directory>')


def heat_ids(fragment):
    """FRAGMENT with each Directory Id the hash of its path of Names."""
    path = []

    def replace(match):
        tag = match.group(0)
        if tag == '</Directory>':
            path.pop()
            return tag
        name = re.search(r'\bName="([^"]*)"', tag).group(1)
        ident = 'dir' + hashlib.sha256('/'.join(path + [name]).encode()).hexdigest()[:32].upper()
        if not match.group(1):
            path.append(name)
        return re.sub(r'\bId="[^"]*"', 'Id="%s"' % ident, tag, count=1)

    return DIRECTORY_TAG.sub(replace, fragment)


# The summary information: an OLE property set in a stream of the compound
# file, property 12 the creation time and 13 the last-saved time (FILETIME:
# 100 ns units since 1601, UTC).
SUMMARY_STREAM = '\x05SummaryInformation'
CREATED, LAST_SAVED = 12, 13
VT_FILETIME = 64
FILETIME_1970 = 116444736000000000
END_OF_CHAIN = 0xFFFFFFFE


class OleFile:
    """Just enough of an OLE compound file to rewrite bytes of one stream in
    place."""

    def __init__(self, data):
        if data[:8] != bytes.fromhex('d0cf11e0a1b11ae1'):
            raise ValueError('not an OLE compound file')
        self.data = data
        self.sector_size = 1 << struct.unpack_from('<H', data, 0x1E)[0]
        self.mini_size = 1 << struct.unpack_from('<H', data, 0x20)[0]
        (self.directory_start, ) = struct.unpack_from('<I', data, 0x30)
        self.cutoff, self.mini_fat_start, _, difat_start, difat_count = struct.unpack_from(
            '<IIIII', data, 0x38)
        fat_sectors = list(struct.unpack_from('<109I', data, 0x4C))
        sector = difat_start
        for _ in range(difat_count):
            entries = struct.unpack_from('<%dI' % (self.sector_size // 4), data,
                                         self.offset(sector))
            fat_sectors.extend(entries[:-1])
            sector = entries[-1]
        self.fat = self.table(s for s in fat_sectors if s < END_OF_CHAIN)
        self.mini_fat = self.table(self.chain(self.mini_fat_start, self.fat))
        self.entries = self.directory()
        self.mini_stream = self.chain(self.entries[0][1], self.fat)

    def offset(self, sector):
        return (sector + 1) * self.sector_size

    def table(self, sectors):
        entries = []
        for sector in sectors:
            entries.extend(struct.unpack_from('<%dI' % (self.sector_size // 4), self.data,
                                              self.offset(sector)))
        return entries

    def chain(self, start, table):
        sectors = []
        while start < END_OF_CHAIN:
            if start >= len(table) or len(sectors) > len(table):
                raise ValueError('broken sector chain')
            sectors.append(start)
            start = table[start]
        return sectors

    def directory(self):
        """(name, start sector, size) of each directory entry."""
        entries = []
        for sector in self.chain(self.directory_start, self.fat):
            for at in range(self.offset(sector), self.offset(sector) + self.sector_size, 128):
                length = struct.unpack_from('<H', self.data, at + 0x40)[0]
                name = self.data[at:at + max(length - 2, 0)].decode('utf-16-le')
                start, size = struct.unpack_from('<IQ', self.data, at + 0x74)
                if self.sector_size == 512:
                    size &= 0xFFFFFFFF
                entries.append((name, start, size))
        return entries

    def stream_offsets(self, name):
        """The file offset of each byte of stream NAME."""
        for entry_name, start, size in self.entries[1:]:
            if entry_name == name:
                break
        else:
            raise ValueError('no stream %r' % name)
        if size < self.cutoff:
            offsets = []
            for mini in self.chain(start, self.mini_fat):
                at = mini * self.mini_size
                base = self.offset(self.mini_stream[at // self.sector_size])
                offsets.extend(range(base + at % self.sector_size,
                                     base + at % self.sector_size + self.mini_size))
        else:
            offsets = []
            for sector in self.chain(start, self.fat):
                offsets.extend(range(self.offset(sector), self.offset(sector) + self.sector_size))
        if len(offsets) < size:
            raise ValueError('stream %r is shorter than its entry says' % name)
        return offsets[:size]


def summary_times(path, epoch):
    with open(path, 'rb') as file:
        data = bytearray(file.read())
    offsets = OleFile(data).stream_offsets(SUMMARY_STREAM)
    stream = bytes(data[at] for at in offsets)
    section = struct.unpack_from('<I', stream, 0x2C)[0]
    count = struct.unpack_from('<I', stream, section + 4)[0]
    properties = dict(struct.unpack_from('<%dI' % (2 * count), stream, section + 8)[i:i + 2]
                      for i in range(0, 2 * count, 2))
    filetime = struct.pack('<Q', FILETIME_1970 + epoch * 10**7)
    for prop in (CREATED, LAST_SAVED):
        at = section + properties[prop]
        if struct.unpack_from('<I', stream, at)[0] != VT_FILETIME:
            raise ValueError('summary property %d is no FILETIME' % prop)
        for i, byte in enumerate(filetime):
            data[offsets[at + 4 + i]] = byte
    with open(path, 'wb') as file:
        file.write(data)


def main(argv):
    command, args = (argv[0], argv[1:]) if argv else ('', [])
    if command == 'product-code' and len(args) == 1:
        print(product_code(args[0]))
    elif command == 'package-code' and len(args) >= 3:
        print(package_code(args[0], int(args[1]), args[2:]))
    elif command == 'heat-ids' and not args:
        sys.stdout.write(heat_ids(sys.stdin.read()))
    elif command == 'summary-times' and len(args) == 2:
        summary_times(args[0], int(args[1]))
    else:
        sys.stderr.write(__doc__.split('\n\n')[-1] + '\n')
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
