#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<subject>/.

The seeds are small hand-made inputs that reach each parser's main paths; the
close-out seeds are the sample set (made from sample/acme.json by acctset: the
program in $ACCTSET, else build/acctset) with a few of its bytes changed.
Run it from anywhere; it rewrites the corpus directories."""
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile

root = pathlib.Path(__file__).resolve().parent
sample = root.parent / "sample"
SEP = b"\xfe\xfe\xfe\xfe"


def write(subject, seeds):
    directory = root / "corpus" / subject
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for i, seed in enumerate(seeds):
        (directory / f"seed-{i:02d}").write_bytes(seed)


write("parse_number", [b"123.45", b"-1E-3", b"&H7FFF", b"&O17", b"&777", b"1D38", b"  +.5e+2x",
                       b"1E40", b"99999999999999999999", b"1 2 3", b"-", b"", b".", b"7#", b"2.5!"])

write("file_name", [b"B:ACME.KEY", b"FILENAME", b"LPT1:X", b"@:A.B", b"A:..", b"KORVAN",
                    b"c:korvan.com", b"AB.CDEFG", b"a/b%c", b"ABCDEFGHIJ.KLMN", b"Z:X", b"?.*",
                    b"KYBD:", b" ", b"B:\x01", b"=.\x00", b"Z3\x1d\x00", b" .. "])

write("text_file", [b"ACME\r\n\x1a", b"B\r\n\x1a", b"one\r\ntwo\r\n\x1a", b"A" * 300 + b"\r\n",
                    b"\n\r\n\r", b"x\x1ay", b"A" * 127 + b"\r" + b"\nB", b"", b"\r" * 130,
                    b"a\x00b\r\n\xff\x80\r\n"])


DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
RECORD = ("closeout generation 3\nsaved 2026-12-25T01:30:07Z 1798162207\nby close-out\n"
          "before period 2 flag U\nafter period 3 flag I\n"
          f"file ACME.KEY 1867776 sha256 {DIGEST}\nfile ACME.AGE 3145728 sha256 {DIGEST}\n")
RESTORE = ("closeout generation 12\nsaved 1969-12-30T23:59:59Z -86401\nby restore of generation 7\n"
           "before period 3 flag I\nafter period 2 flag \\x00\n"
           f"file ACME.KEY 1024 sha256 {DIGEST}\nleft ACME.KEY 896 sha256 {DIGEST}\n")
MARK = f"left ACME.KEY 1867776 sha256 {DIGEST}\nleft ACME.AGE 3145728 sha256 {DIGEST}\n"
# The first byte: even for a record, odd for a mark.
write("generation_record", [b"\x00" + RECORD.encode(), b"\x00" + RESTORE.encode(),
                            b"\x00" + RECORD[:-1].encode(), b"\x00", b"\x01" + MARK.encode(),
                            b"\x01", b"\x01" + MARK.replace("left", "file").encode()])


def elf(segments, phoff=64, phentsize=56, machine=62, cls=2, data=1, extra=b""):
    header = b"\x7fELF" + bytes([cls, data, 1, 0]) + bytes(8)
    header += struct.pack("<HHIQQQIHHHHHH", 2, machine, 1, 0x401000, phoff, 0, 0, 64, phentsize,
                          len(segments), 64, 0, 0)
    table = b"".join(struct.pack("<IIQQQQQQ", kind, 5, offset, vaddr, vaddr, filesz, memsz, 4096)
                     for kind, offset, vaddr, filesz, memsz in segments)
    return header + table + extra


write("program_image", [
    b"#!/bin/sh\necho hello\n", b"#", b"", b"MZ\x90\x00",
    elf([(1, 0, 0x400000, 176, 176), (1, 0, 0x600000, 0, 0x2000), (4, 0, 0, 0, 0)]),
    elf([(1, 0, 0x400000, 100000, 100000)]),
    elf([(1, 0, 0xFFFFFFFFFFFFF000, 0, 0x2000)]),
    elf([], phoff=1 << 40), elf([(1, 0, 0, 0, 0)], phentsize=32), elf([], machine=3),
    elf([], cls=1), elf([], data=2),
])


def close_out(options, filename, diskdrve, key, age, korvan=None):
    parts = [filename, diskdrve, key, age] + ([korvan] if korvan is not None else [])
    return bytes([options]) + SEP.join(parts)


acctset = os.environ.get("ACCTSET", str(root.parent / "build" / "acctset"))
with tempfile.TemporaryDirectory() as scratch:
    subprocess.run([acctset, "make", str(sample / "acme.json"), str(pathlib.Path(scratch) / "ACME")],
                   check=True)
    key = (pathlib.Path(scratch) / "ACME.KEY").read_bytes()
    age = (pathlib.Path(scratch) / "ACME.AGE").read_bytes()
korvan = b"#!/bin/sh\nexit 0\n"
not_due = bytearray(age)
not_due[24] = ord("I")
period_4 = bytearray(age)
period_4[16:18] = b" 4"
write("close_out", [
    close_out(0, b"ACME\r\n\x1a", b"B\r\n\x1a", key, age, korvan),
    close_out(1, b"ACME\r\n\x1a", b"B\r\n\x1a", key, bytes(not_due), korvan),
    close_out(3, b"ACME\r\n\x1a", b"B\r\n\x1a", key, bytes(period_4), korvan),
    close_out(4, b"ACME\r\n\x1a", b"@\r\n\x1a", key, age, korvan),
    close_out(0, b"ACME\r\n\x1a", b"B\r\n\x1a", key, age),
    close_out(0, b"ACME\r\n\x1a", b"B\r\n\x1a", key, age, elf([(1, 0, 0, 176, 1 << 40)])),
    close_out(0, b"ACME\n", b"B\r\n", key, age, korvan),
    close_out(0, b"ACME\r\n", b"D\r\n", key, age, korvan),
    close_out(0, b"ACME\r\n\x1a", b"B\r\n\x1a", b"", b"", korvan),
    bytes([0]),
])

# A description after one byte: its top bit asks for --force, its low five bits
# name the host call that fails (0: none).
acme = (sample / "acme.json").read_bytes()
small = (b'{"key": {"header": {"header number": " 2"}, "accounts": [{"key text": "1001", '
         b'"period total": "12.5", "bucket record number": 3}], "length": 128, '
         b'"tail": "hex 1a"}, "age": {"header": {"current period": 2, "close-out flag": "U"}, '
         b'"buckets": [{}, {"amounts": [["1", "hex 00 00 00 00 00 00 3e 00"], [2.5], ["-3"]]}]}}')
write("description", [
    b"\x00" + acme,
    b"\x80" + acme,
    b"\x83" + small,
    b"\x05" + small,
    b"\x8a" + small,
    b"\x00" + b'{"key": {}, "age": {}}',
    b"\x80" + b'{"key": {"length": 0, "accounts": [{}]}, "age": {}}',
    b"\x00" + b'{"key": {"accounts": [{"key text": "A", "key text": "B"}]}, "age": {}}',
    b"\x00" + b'{"key": {"accounts": [{"period total": "suite 12O.50"}]}, "age": {}}',
    b"\x00" + b"[" * 70 + b"]" * 70,
    b"\x00" + b'{"key": {"accounts": [{"period total": 1e400}]}, "age": {}}',
    b"\x81" + b'{"key": {"length": 1867847}, "age": {"length": 3145760}}',
])
