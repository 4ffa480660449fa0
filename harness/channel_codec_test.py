"""The driver's channel codec against byte sequences known from the format's
description, and round trips of every kind."""

import unittest

from harness.channel_codec import (Answer, DecodeError, Float32List, Float64List,
                                   Int32List, Int64List, decode_answer,
                                   decode_method_call, decode_value, encode_error,
                                   encode_method_call, encode_success, encode_value)


def h(text):
    return bytes.fromhex(text.replace(' ', ''))


class EncodeValueTest(unittest.TestCase):
    CASES = [
        ('true', True, '01'),
        ('false', False, '02'),
        ('null', None, '00'),
        ('int32 5', 5, '03 05000000'),
        ('int32 -1', -1, '03 ffffffff'),
        ('int64 beyond 32 bits', 2**31, '04 00000080 00000000'),
        ('string abc', 'abc', '07 03 616263'),
        ('empty string', '', '07 00'),
        ('double 1.0 aligned to 8', 1.0, '06 00000000000000 000000000000f03f'),
        ('float list [1.0]', Float32List([1.0]), '0e 01 0000 0000803f'),
        ('empty int32 list, no padding', Int32List(), '09 00'),
        ('int64 list', Int64List([1]), '0a 01 000000000000 0100000000000000'),
        ('double list', Float64List([0.5]), '0b 01 000000000000 000000000000e03f'),
        ('byte list', b'\x01\x02', '08 02 0102'),
        ('empty list', [], '0c 00'),
        ('map a -> null', {'a': None}, '0d 01 07 01 61 00'),
        ('size 254', 'x' * 254, '07 fe fe00' + '78' * 254),
        ('size 65535', 'x' * 65535, '07 fe ffff' + '78' * 65535),
        ('size 65536', 'x' * 65536, '07 ff 00000100' + '78' * 65536),
        ('utf-8 string', 'é', '07 02 c3a9'),
    ]

    def test_encodes_known_bytes(self):
        for name, value, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(encode_value(value), h(expected))

    def test_round_trips(self):
        for name, value, _ in self.CASES:
            with self.subTest(name):
                self.assertEqual(decode_value(encode_value(value)), value)

    def test_nested_round_trip(self):
        value = {'servers': ['a', 'b'], 'settings': {'dns': '1.1.1.1', 'on': True,
                 'n': 2**40, 'x': 0.25}, 'token': 't'}
        self.assertEqual(decode_value(encode_value(value)), value)


class DecodeValueTest(unittest.TestCase):
    def test_known_inputs(self):
        cases = [
            ('duplicate key keeps the first',
             '0d 02 07 01 61 03 01000000 07 01 61 03 02000000', {'a': 1}),
            ('tag 5 reads as a string', '05 02 6869', 'hi'),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(decode_value(h(data)), expected)

    def test_rejects_malformed(self):
        for name, data in [('empty', ''), ('unknown tag 15', '0f'),
                           ('truncated int', '03 0100'),
                           ('string longer than data', '07 05 6162'),
                           ('trailing byte', '00 00')]:
            with self.subTest(name), self.assertRaises(DecodeError):
                decode_value(h(data))


class MethodCodecTest(unittest.TestCase):
    def test_envelopes(self):
        cases = [
            ('call without arguments', encode_method_call('getLogFilePath'),
             '07 0e' + b'getLogFilePath'.hex() + '00'),
            ('success ok', encode_success('ok'), '00 07 02 6f6b'),
            ('success without value', encode_success(), '00 00'),
            ('error without details',
             encode_error('INVALID_ARGUMENTS', 'vpnStart requires arguments'),
             '01 07 11' + b'INVALID_ARGUMENTS'.hex() + '07 1b' +
             b'vpnStart requires arguments'.hex() + '00'),
            ('error with empty message writes null', encode_error('E', ''),
             '01 07 01 45 00 00'),
            ('success double aligned from the flag', encode_success(1.0),
             '00 06 000000000000 000000000000f03f'),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(data, h(expected))

    def test_decode_answer(self):
        cases = [
            ('empty is not implemented', '', Answer('not-implemented')),
            ('success', '00 07 02 6f6b', Answer('success', value='ok')),
            ('success null', '00 00', Answer('success')),
            ('error', encode_error('VPN_START_FAILED', 'no').hex(),
             Answer('error', code='VPN_START_FAILED', message='no')),
            ('error with null message', '01 07 01 45 00 00',
             Answer('error', code='E', message='')),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(decode_answer(h(data)), expected)

    def test_decode_answer_rejects(self):
        for name, data in [('flag 2', '02 00'), ('truncated', '00 07 05 61'),
                           ('trailing bytes', '00 00 00'),
                           ('code not a string', '01 03 01000000 00 00')]:
            with self.subTest(name), self.assertRaises(DecodeError):
                decode_answer(h(data))

    def test_decode_call(self):
        self.assertEqual(decode_method_call(h('07 01 78 00')), ('x', None))
        self.assertEqual(decode_method_call(encode_method_call('vpnStart', {'token': 't'})),
                         ('vpnStart', {'token': 't'}))
        with self.assertRaises(DecodeError):
            decode_method_call(h('03 01000000 00'))


if __name__ == '__main__':
    unittest.main()
