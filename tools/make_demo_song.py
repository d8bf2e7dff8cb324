#!/usr/bin/env python3
"""Writes the demo song of `kvdxi demo` as a Standard MIDI File (format 1).

Seventeen bars in A minor at 120 BPM (about 34 seconds) over Am - F - C - G:
a warm pad, a synth bass, a lead melody, a plucked arpeggio in the second half,
and kick, snare and hi-hats. Every part is one track on its own channel, and
each track names its factory program in an instrument-name meta event, which is
how kvdxi picks the sound for the channel.

Usage: tools/make_demo_song.py [OUTPUT]   (default: host/demo/demo.mid)
Only Python's standard library is used; the output is the same on every run.
"""

import os
import struct
import sys

PPQ = 480                # ticks per quarter note
BAR = 4 * PPQ            # 4/4
E, Q, H, W = PPQ // 2, PPQ, 2 * PPQ, 4 * PPQ
TEMPO_US = 500000        # 120 BPM
START = E                # the music starts after the mix controllers have settled

CHORDS = ["Am", "F", "C", "G"]            # one chord per bar, repeated
ROOTS = {"Am": 45, "F": 41, "C": 48, "G": 43}            # bass roots (A2 F2 C3 G2)
PAD_VOICING = {"Am": [57, 60, 64], "F": [53, 57, 60], "C": [55, 60, 64], "G": [55, 59, 62]}
ARPEGGIO = {"Am": [69, 72, 76, 81], "F": [65, 69, 72, 77], "C": [67, 72, 76, 79], "G": [67, 71, 74, 79]}


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def controller_value(byte):
    """The controller value that the synthesizer turns into parameter `byte`."""
    value = round(byte * 127 / 80)
    assert round(value * 80 / 127) == byte
    return value


def meta(kind, data):
    return bytes([0xFF, kind]) + vlq(len(data)) + data


class Part:
    """One track: a channel, the factory program it asks for, and its notes."""

    def __init__(self, name, program, channel, level, pan=40):
        self.name, self.program, self.channel = name, program, channel
        self.notes = []        # (start tick, length in ticks, key, velocity)
        # The mix: controllers 7 and 10 set the Level and Pan bytes (0..80).
        self.controls = [(0, 7, controller_value(level)), (0, 10, controller_value(pan))]

    def note(self, start, length, key, velocity):
        self.notes.append((start, length, key, velocity))

    def chunk(self):
        events = []            # (tick, order, bytes): controllers, note-offs, note-ons
        for start, length, key, velocity in self.notes:
            start += START
            events.append((start, 2, bytes([0x90 | self.channel, key, velocity])))
            events.append((start + length, 1, bytes([0x80 | self.channel, key, 64])))
        for tick, controller, value in self.controls:
            events.append((tick, 0, bytes([0xB0 | self.channel, controller, value])))
        events.sort(key=lambda e: (e[0], e[1]))
        body = b"\x00" + meta(0x03, self.name.encode("ascii"))
        body += b"\x00" + meta(0x04, self.program.encode("ascii"))
        now = 0
        for tick, _, data in events:
            body += vlq(tick - now) + data
            now = tick
        body += b"\x00" + meta(0x2F, b"")
        return b"MTrk" + struct.pack(">I", len(body)) + body


def compose():
    # Levels balance the parts and keep the sum below full scale.
    pad = Part("Pad", "Pad: 02-Warm", 0, level=28)
    bass = Part("Bass", "Bass: 14-Synth Bass 1", 1, level=30)
    lead = Part("Lead", "Synth: 04-Lead 1", 2, level=36)
    pluck = Part("Arpeggio", "Synth: 18-Plucked", 3, level=30, pan=28)
    kick = Part("Kick", "Percussion: 02-Kick 1", 9, level=45)
    snare = Part("Snare", "Percussion: 05-Electro Snare 1", 10, level=60, pan=44)
    hats = Part("Hi-hats", "Percussion: 09-Hihats", 11, level=35, pan=52)

    for bar in range(16):
        chord = CHORDS[bar % 4]
        t = bar * BAR
        breakdown = bar in (12, 13)
        for key in PAD_VOICING[chord]:
            pad.note(t, W - 10, key, 84)
        if bar >= 2 and not breakdown:               # bass from bar 3
            root = ROOTS[chord]
            for step, key in enumerate([root, root, root + 12, root,
                                        root, root + 12, root, root + 7]):
                bass.note(t + step * E, E - 40, key, 100 if step % 2 == 0 else 84)
        if bar >= 8:                                 # arpeggio in the second half
            for step in range(16):
                key = ARPEGGIO[chord][step % 4]
                pluck.note(t + step * (Q // 4), Q // 4 - 20, key, 72 if step % 4 else 88)
        if bar >= 2 and not breakdown:               # four on the floor
            for beat in range(4):
                kick.note(t + beat * Q, Q // 2, 36, 112)
        if bar >= 4 and not breakdown:               # backbeat
            for beat in (1, 3):
                snare.note(t + beat * Q, Q // 2, 38, 100)
        for step in range(8):                        # eighth hats, accented off-beats
            hats.note(t + step * E, E // 2, 42, 88 if step % 2 else 56)

    # The lead: bars 5-12, and bars 15-16 repeat the opening phrase.
    phrase = [
        # bar 5 (Am)
        [(76, Q), (74, E), (72, E), (74, Q), (76, Q)],
        # bar 6 (F)
        [(81, H), (79, Q), (76, Q)],
        # bar 7 (C)
        [(79, Q + E), (76, E), (74, Q), (72, Q)],
        # bar 8 (G)
        [(74, H + Q), (None, Q)],
        # bar 9 (Am)
        [(76, E), (76, E), (81, Q), (79, E), (76, E), (74, Q)],
        # bar 10 (F)
        [(72, Q), (74, Q), (76, Q), (77, Q)],
        # bar 11 (C)
        [(76, Q), (79, Q), (84, Q), (83, E), (79, E)],
        # bar 12 (G)
        [(83, H), (86, H)],
    ]
    def play(bar, notes):
        t = bar * BAR
        for key, length in notes:
            if key is not None:
                lead.note(t, length - 30, key, 104)
            t += length
    for i, notes in enumerate(phrase):
        play(4 + i, notes)
    play(14, phrase[0])
    play(15, [(81, Q), (79, Q), (76, Q), (83, Q)])

    # Bar 17: the last chord rings out.
    end = 16 * BAR
    for key in [57, 60, 64, 69]:
        pad.note(end, W, key, 90)
    bass.note(end, H, 33, 110)
    lead.note(end, W, 81, 96)
    kick.note(end, Q // 2, 36, 120)
    hats.note(end, E // 2, 42, 80)

    return [pad, bass, lead, pluck, kick, snare, hats]


def song_bytes():
    parts = compose()
    conductor = b"\x00" + meta(0x03, b"Korvane DXi demo")
    conductor += b"\x00" + meta(0x51, struct.pack(">I", TEMPO_US)[1:])
    conductor += b"\x00" + meta(0x58, bytes([4, 2, 24, 8]))
    conductor += vlq(START + 17 * BAR) + meta(0x2F, b"")
    tracks = [b"MTrk" + struct.pack(">I", len(conductor)) + conductor]
    tracks += [part.chunk() for part in parts]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    return header + b"".join(tracks)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "host", "demo", "demo.mid")
    data = song_bytes()
    with open(path, "wb") as out:
        out.write(data)
    print(f"{path}: {len(data)} bytes")


if __name__ == "__main__":
    main()
