#!/usr/bin/env python3
"""Writes the two small inputs of the Windows module check: a SoundFont 2 file with one
preset (bank 0, program 0) playing a looped sine, and a Standard MIDI File with one
note on channel 1.

usage: make-check-files.py OUT.sf2 OUT.mid
"""
import math
import struct
import sys


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def riff_list(kind, tag, *chunks):
    return chunk(kind, tag + b"".join(chunks))


def name20(text):
    return text.encode("ascii")[:19].ljust(20, b"\0")


def soundfont():
    rate = 44100
    period = 100                     # 441 Hz: whole cycles, so the loop is seamless
    cycles = 100
    frames = period * cycles
    samples = [int(round(16384 * math.sin(2 * math.pi * i / period))) for i in range(frames)]
    smpl = struct.pack("<%dh" % (frames + 46), *(samples + [0] * 46))

    phdr = (struct.pack("<20sHHHIII", name20("Check Sine"), 0, 0, 0, 0, 0, 0)
            + struct.pack("<20sHHHIII", name20("EOP"), 0, 0, 1, 0, 0, 0))
    pbag = struct.pack("<HH", 0, 0) + struct.pack("<HH", 1, 0)
    pmod = b"\0" * 10
    pgen = struct.pack("<HH", 41, 0) + struct.pack("<HH", 0, 0)          # instrument 0
    inst = (struct.pack("<20sH", name20("Check Sine"), 0)
            + struct.pack("<20sH", name20("EOI"), 1))
    ibag = struct.pack("<HH", 0, 0) + struct.pack("<HH", 3, 0)
    imod = b"\0" * 10
    igen = (struct.pack("<HBB", 43, 0, 127)                               # key range
            + struct.pack("<HH", 54, 1)                                   # loop continuously
            + struct.pack("<HH", 53, 0)                                   # sample 0
            + struct.pack("<HH", 0, 0))
    shdr = (struct.pack("<20sIIIIIBbHH", name20("Sine"), 0, frames, period, frames - period,
                        rate, 69, 0, 0, 1)
            + struct.pack("<20sIIIIIBbHH", name20("EOS"), 0, 0, 0, 0, 0, 0, 0, 0, 0))

    info = riff_list(b"LIST", b"INFO",
                     chunk(b"ifil", struct.pack("<HH", 2, 1)),
                     chunk(b"isng", b"EMU8000\0"),
                     chunk(b"INAM", b"Windows check\0"))
    sdta = riff_list(b"LIST", b"sdta", chunk(b"smpl", smpl))
    pdta = riff_list(b"LIST", b"pdta",
                     chunk(b"phdr", phdr), chunk(b"pbag", pbag), chunk(b"pmod", pmod),
                     chunk(b"pgen", pgen), chunk(b"inst", inst), chunk(b"ibag", ibag),
                     chunk(b"imod", imod), chunk(b"igen", igen), chunk(b"shdr", shdr))
    return riff_list(b"RIFF", b"sfbk", info, sdta, pdta)


def midi_file():
    ticks = 480
    events = (b"\x00\xff\x51\x03\x07\xa1\x20"      # 120 beats per minute
              + b"\x00\x90\x45\x64"                # note 69 on, velocity 100
              + b"\x83\x60\x80\x45\x40"            # off after one beat (0.5 s)
              + b"\x00\xff\x2f\x00")
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks)
            + b"MTrk" + struct.pack(">I", len(events)) + events)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(soundfont())
    with open(sys.argv[2], "wb") as out:
        out.write(midi_file())


if __name__ == "__main__":
    main()
