#!/usr/bin/env python3
"""Writes a deterministic SAS transport (version 5) file for the decoder benchmark.

One member BENCH with 8 numeric variables (one of them formatted as a date) and 2 character
variables; about 96 bytes per observation. The layout follows the published transport format:
80-byte header records, 140-byte variable descriptions padded to the 80-byte grid, observations
padded with blanks to the grid at the end. Numbers are IBM System/370 doubles.

usage: generate_xpt.py OUTPUT [MEGABYTES]
"""
import math
import struct
import sys


def ibm_bytes(value):
    """The 8 IBM System/370 bytes of a double (exact for the values used here)."""
    if value == 0:
        return bytes(8)
    sign = 0x80 if value < 0 else 0
    mantissa, exponent = math.frexp(abs(value))  # abs = mantissa * 2^exponent, 0.5 <= mantissa < 1
    # abs = fraction * 16^(e16 - 64) with 1/16 <= fraction < 1
    e16 = (exponent + 3) // 4
    fraction = int(round(abs(value) * 2.0 ** (56 - 4 * e16)))
    if fraction >= 1 << 56:
        fraction >>= 4
        e16 += 1
    return bytes([sign | (e16 + 64)]) + fraction.to_bytes(7, "big")


def header(kind, tail="000000000000000000000000000000  "):
    return ("HEADER RECORD*******%-8sHEADER RECORD!!!!!!!%s" % (kind, tail)).ljust(80).encode("latin-1")


def text(value, size):
    return value.encode("latin-1")[:size].ljust(size)


def namestr(number, name, vtype, length, position, label="", fmt=""):
    record = struct.pack(">hhhh", vtype, 0, length, number)
    record += text(name, 8) + text(label, 40) + text(fmt, 8)
    record += struct.pack(">hhh2s", 0, 0, 0, b"\0\0")
    record += text("", 8) + struct.pack(">hhi", 0, 0, position)
    return record + bytes(52)


def main():
    output = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 100.0

    variables = [("ID", 1, 8), ("AMOUNT", 1, 8), ("RATE", 1, 8), ("COUNT", 1, 8), ("SCORE", 1, 8),
                 ("DELTA", 1, 8), ("WHEN", 1, 8), ("SHORT", 1, 8), ("CODE", 2, 12), ("CITY", 2, 20)]
    observation_length = sum(v[2] for v in variables)

    head = bytearray()
    head += header("LIBRARY")
    head += "SAS     SAS     SASLIB  9.4     X64_10PR                        01JAN24:00:00:00".ljust(80).encode()
    head += "01JAN24:00:00:00".ljust(80).encode()
    head += header("MEMBER", "000000000000000001600000000140  ")
    head += header("DSCRPTR")
    head += "SAS     BENCH   SASDATA 9.4     X64_10PR                        01JAN24:00:00:00".ljust(80).encode()
    head += ("01JAN24:00:00:00                " + "benchmark data".ljust(40)).ljust(80).encode()
    head += header("NAMESTR", "000000%04d00000000000000000000" % len(variables))
    position = 0
    for number, (name, vtype, length) in enumerate(variables, 1):
        head += namestr(number, name, vtype, length, position, label=name.lower(), fmt="DATE" if name == "WHEN" else "")
        position += length
    head += b" " * (-len(head) % 80)
    head += header("OBS")

    # Pools of encoded values, combined per row so that the file is large but cheap to make.
    pool = 4093
    amounts = [ibm_bytes(round((i * 7919 % 100000) / 100.0 - 500.0, 2)) for i in range(pool)]
    rates = [ibm_bytes(((i * 104729) % 1000003) / 1000003.0) for i in range(pool)]
    counts = [ibm_bytes(float(i % 1000)) for i in range(pool)]
    scores = [ibm_bytes(math.sqrt(i + 1) * 3.5) for i in range(pool)]
    deltas = [ibm_bytes(-1e-3 * i) for i in range(pool)]
    dates = [ibm_bytes(float(15000 + i)) for i in range(pool)]
    missing = b"." + bytes(7)
    codes = [text("C%05d" % (i * 37 % 99991), 12) for i in range(pool)]
    cities = [text(name, 20) for name in ("Amsterdam", "Berlin", "Cordoba", "Dakar", "Espoo", "Fukuoka",
                                           "Graz", "Hanoi", "Izmir", "Jaipur", "  Kyiv", "Lima")]

    rows = max(1, int(megabytes * 1e6 // observation_length))
    with open(output, "wb") as out:
        out.write(head)
        chunk = []
        for i in range(rows):
            k = i % pool
            chunk.append(b"".join((
                ibm_bytes(float(i + 1)),
                amounts[k], rates[(k * 3) % pool], counts[k], scores[(k * 5) % pool],
                deltas[(k * 7) % pool], dates[k] if k % 50 else missing,
                missing if k % 97 == 0 else counts[(k * 11) % pool],
                codes[k], cities[i % len(cities)])))
            if len(chunk) == 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))
        tail = (len(head) + rows * observation_length) % 80
        if tail:
            out.write(b" " * (80 - tail))
    print("%s: %d observations of %d bytes" % (output, rows, observation_length))


if __name__ == "__main__":
    main()
