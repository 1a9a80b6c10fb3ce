"""Writes a UF2 file of a raw image, as a flasher takes it: 256 payload bytes a
block, for the main flash at 0x10000000. Usage: uf2.py IMAGE OUT"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
blocks = [data[i:i + 256] for i in range(0, len(data), 256)]
with open(sys.argv[2], "wb") as out:
    for n, payload in enumerate(blocks):
        header = struct.pack("<IIIIIIII", 0x0A324655, 0x9E5D5157, 0x2000, 0x10000000 + 256 * n,
                             256, n, len(blocks), 0xE48BFF56)
        out.write(header + payload.ljust(476, b"\0") + struct.pack("<I", 0x0AB16F30))
