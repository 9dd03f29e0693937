"""Reads the station's 8-bit hard copies (and other BMPs) and writes PNGs of them, stdlib only."""
import struct
import zlib


class Picture:
    def __init__(self, path):
        with open(path, 'rb') as picture:
            data = picture.read()
        if data[:2] != b'BM':
            raise ValueError(f'{path} is not a BMP')
        self.pixel_offset = struct.unpack_from('<I', data, 10)[0]
        header_size, self.width, self.height = struct.unpack_from('<Iii', data, 14)
        self.bits = struct.unpack_from('<H', data, 28)[0]
        self.file_size = len(data)
        self._data = data
        palette_start = 14 + header_size
        self.palette = [tuple(data[palette_start + 4 * i:palette_start + 4 * i + 3][::-1])
                        for i in range(256)] if self.bits == 8 else []
        self._stride = ((self.width * self.bits + 31) // 32) * 4

    def index(self, x, y):
        """The palette index at (x, y), y counted from the top."""
        assert self.bits == 8
        return self._data[self.pixel_offset + (self.height - 1 - y) * self._stride + x]

    def rgb(self, x, y):
        if self.bits == 8:
            return self.palette[self.index(x, y)]
        start = self.pixel_offset + (self.height - 1 - y) * self._stride + x * (self.bits // 8)
        b, g, r = self._data[start:start + 3]
        return (r, g, b)

    def save_png(self, path, box=None):
        left, top, right, bottom = box or (0, 0, self.width, self.height)
        rows = [b'\0' + b''.join(bytes(self.rgb(x, y)) for x in range(left, right))
                for y in range(top, bottom)]

        def chunk(kind, body):
            return (struct.pack('>I', len(body)) + kind + body +
                    struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))

        header = struct.pack('>IIBBBBB', right - left, bottom - top, 8, 2, 0, 0, 0)
        with open(path, 'wb') as out:
            out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                      chunk(b'IDAT', zlib.compress(b''.join(rows))) + chunk(b'IEND', b''))


if __name__ == '__main__':
    import sys
    Picture(sys.argv[1]).save_png(sys.argv[2])
