"""The channel byte format, written for the test driver on its own.

Values are plain Python values: None, bool, int (a 32-bit integer when it
fits, else a 64-bit one), float (a double), str, bytes (a byte list), list and
dict, plus the typed-list wrappers below. Decoding gives the same kinds back.
Maps are written in insertion order; a reader orders them itself.

Method calls are the name as a string value followed by the arguments value.
Answers are envelopes: 00 then the value (success), or 01 then code, message
(null when empty) and details (error). The empty answer means "not
implemented".
"""

import struct


class Int32List(list):
    """A list of 32-bit integers (tag 9)."""


class Int64List(list):
    """A list of 64-bit integers (tag 10)."""


class Float64List(list):
    """A list of doubles (tag 11)."""


class Float32List(list):
    """A list of 32-bit floats (tag 14)."""


class DecodeError(ValueError):
    """The bytes are not what they claim to be (truncated, unknown tag...)."""


_TYPED = {
    Int32List: (9, 'i', 4),
    Int64List: (10, 'q', 8),
    Float64List: (11, 'd', 8),
    Float32List: (14, 'f', 4),
}
_TYPED_BY_TAG = {tag: (cls, fmt, width) for cls, (tag, fmt, width) in _TYPED.items()}


def _write_size(out, size):
    if size < 254:
        out.append(size)
    elif size <= 0xFFFF:
        out.append(254)
        out += struct.pack('<H', size)
    elif size <= 0xFFFFFFFF:
        out.append(255)
        out += struct.pack('<I', size)
    else:
        raise ValueError('size %d cannot be encoded' % size)


def _pad(out, alignment):
    while len(out) % alignment:
        out.append(0)


def _write(out, value):
    if value is None:
        out.append(0)
    elif value is True:
        out.append(1)
    elif value is False:
        out.append(2)
    elif isinstance(value, int):
        if -2**31 <= value < 2**31:
            out.append(3)
            out += struct.pack('<i', value)
        else:
            out.append(4)
            out += struct.pack('<q', value)
    elif isinstance(value, float):
        out.append(6)
        _pad(out, 8)
        out += struct.pack('<d', value)
    elif isinstance(value, str):
        data = value.encode('utf-8')
        out.append(7)
        _write_size(out, len(data))
        out += data
    elif isinstance(value, (bytes, bytearray)):
        out.append(8)
        _write_size(out, len(value))
        out += value
    elif type(value) in _TYPED:
        tag, fmt, width = _TYPED[type(value)]
        out.append(tag)
        _write_size(out, len(value))
        if value:
            _pad(out, width)
            out += struct.pack('<%d%s' % (len(value), fmt), *value)
    elif isinstance(value, (list, tuple)):
        out.append(12)
        _write_size(out, len(value))
        for item in value:
            _write(out, item)
    elif isinstance(value, dict):
        out.append(13)
        _write_size(out, len(value))
        for key, item in value.items():
            _write(out, key)
            _write(out, item)
    else:
        raise TypeError('cannot encode %r' % (value,))


def encode_value(value):
    out = bytearray()
    _write(out, value)
    return bytes(out)


class _Reader:
    def __init__(self, data):
        self.data = bytes(data)
        self.pos = 0

    def take(self, count):
        if count == 0:
            return b''
        if count > len(self.data) - self.pos:
            raise DecodeError('truncated at offset %d' % self.pos)
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def align(self, alignment):
        self.pos += (-self.pos) % alignment

    def size(self):
        first = self.take(1)[0]
        if first < 254:
            return first
        if first == 254:
            return struct.unpack('<H', self.take(2))[0]
        return struct.unpack('<I', self.take(4))[0]

    def value(self):
        tag = self.take(1)[0]
        if tag == 0:
            return None
        if tag in (1, 2):
            return tag == 1
        if tag == 3:
            return struct.unpack('<i', self.take(4))[0]
        if tag == 4:
            return struct.unpack('<q', self.take(8))[0]
        if tag == 6:
            self.align(8)
            return struct.unpack('<d', self.take(8))[0]
        if tag in (5, 7):
            return self.take(self.size()).decode('utf-8')
        if tag == 8:
            return self.take(self.size())
        if tag in _TYPED_BY_TAG:
            cls, fmt, width = _TYPED_BY_TAG[tag]
            count = self.size()
            self.align(width)
            return cls(struct.unpack('<%d%s' % (count, fmt), self.take(count * width)))
        if tag == 12:
            return [self.value() for _ in range(self.size())]
        if tag == 13:
            result = {}
            for _ in range(self.size()):
                key = self.value()
                item = self.value()
                key = tuple(key) if isinstance(key, list) else key
                result.setdefault(key, item)
            return result
        raise DecodeError('unknown tag %d at offset %d' % (tag, self.pos - 1))

    def at_end(self):
        return self.pos >= len(self.data)


def decode_value(data):
    reader = _Reader(data)
    value = reader.value()
    if not reader.at_end():
        raise DecodeError('%d bytes after the value' % (len(reader.data) - reader.pos))
    return value


def _message(prefix, *values):
    # Alignment counts from the first byte of the whole message.
    out = bytearray(prefix)
    for value in values:
        _write(out, value)
    return bytes(out)


def encode_method_call(method, arguments=None):
    return _message(b'', method, arguments)


def decode_method_call(data):
    """(method, arguments) of an encoded call."""
    reader = _Reader(data)
    method = reader.value()
    if not isinstance(method, str):
        raise DecodeError('the method name is not a string')
    return method, reader.value()


def encode_success(value=None):
    return _message(b'\x00', value)


def encode_error(code, message='', details=None):
    return _message(b'\x01', code, message or None, details)


class Answer:
    """A decoded answer: kind is 'success', 'error' or 'not-implemented'."""

    def __init__(self, kind, value=None, code=None, message=None, details=None):
        self.kind = kind
        self.value = value
        self.code = code
        self.message = message
        self.details = details

    def __eq__(self, other):
        return isinstance(other, Answer) and vars(self) == vars(other)

    def __repr__(self):
        fields = ', '.join('%s=%r' % item for item in vars(self).items() if item[1] is not None)
        return 'Answer(%s)' % fields


def decode_answer(data):
    """An Answer from the bytes of a reply; DecodeError for anything malformed,
    including bytes left over after the envelope."""
    if not data:
        return Answer('not-implemented')
    reader = _Reader(data)
    flag = reader.take(1)[0]
    if flag == 0:
        answer = Answer('success', value=reader.value())
    elif flag == 1:
        code = reader.value()
        message = reader.value()
        details = reader.value()
        if not isinstance(code, str) or not (message is None or isinstance(message, str)):
            raise DecodeError('error envelope with a bad code or message')
        answer = Answer('error', code=code, message=message or '', details=details)
    else:
        raise DecodeError('envelope flag %d' % flag)
    if not reader.at_end():
        raise DecodeError('%d bytes after the envelope' % (len(reader.data) - reader.pos))
    return answer
