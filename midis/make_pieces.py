#!/usr/bin/env python3
"""Writes the sample pieces of this folder: short Standard MIDI Files made to
hear how the tunings differ. Run it from anywhere (needs python3-mido):

    /usr/bin/python3 midis/make_pieces.py   # Debian: python3-mido

Every piece is rewritten from the tables below, so the .mid files are
reproducible. The notes are what matters; the program ignores channels,
programs and controllers and plays every note with its own instrument.

In quarter-comma meantone on C the chain of fifths runs Db Ab Eb Bb F C G D A
E B F#, so the one wolf fifth is F#-C# (F# against the Db of the chain), and
the four major thirds that span the ends of the chain (A-C#, E-G#, B-D#, F#-A#)
are diminished fourths, some 41 cents wider than pure.
"""

import os

import mido

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS_PER_BEAT = 480

# MIDI note numbers by name, enough for these pieces: "C4" is 60.
_PITCH = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def n(name):
    letter, rest = name[0], name[1:]
    accidental = 0
    while rest and rest[0] in "#b":
        accidental += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + _PITCH[letter] + accidental


def write_piece(file_name, title, bpm, voices, markers=(), legato_voices=()):
    """voices: list of (track name, [(note name or None, beats, velocity), ...]).

    Each voice becomes a track of a format 1 file. A rest is a None note. In
    the voices named in legato_voices, a note repeated at once is held on
    rather than struck again (inner voices of a chorale).
    markers: [(beat, text)] written as markers in the first track.
    """
    mid = mido.MidiFile(type=1, ticks_per_beat=TICKS_PER_BEAT)
    conductor = mido.MidiTrack()
    mid.tracks.append(conductor)
    conductor.append(mido.MetaMessage("track_name", name=title, time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm), time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    last = 0
    for beat, text in sorted(markers):
        tick = round(beat * TICKS_PER_BEAT)
        conductor.append(mido.MetaMessage("marker", text=text, time=tick - last))
        last = tick

    timelines = []
    for channel, (name, notes) in enumerate(voices):
        events = []  # (tick, order, message): note-offs before note-ons at one tick
        tick = 0
        held = None  # (note, start tick, velocity)
        for index, (note_name, beats, velocity) in enumerate(notes):
            length = round(beats * TICKS_PER_BEAT)
            note = None if note_name is None else n(note_name)
            following = notes[index + 1][0] if index + 1 < len(notes) else None
            if note is not None:
                if held is None:
                    held = (note, tick, velocity)
                tied = name in legato_voices and following is not None and n(following) == note
                if not tied:
                    events.append((held[1], 1, mido.Message("note_on", channel=channel, note=note, velocity=held[2])))
                    events.append((tick + length, 0, mido.Message("note_off", channel=channel, note=note, velocity=0)))
                    held = None
            tick += length
        timelines.append((name, tick, events))

    for name, end, events in timelines:
        track = mido.MidiTrack()
        mid.tracks.append(track)
        track.append(mido.MetaMessage("track_name", name=name, time=0))
        now = 0
        for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
            track.append(message.copy(time=tick - now))
            now = tick
        track.append(mido.MetaMessage("end_of_track", time=max(0, end - now)))

    _check_no_unisons(timelines)
    path = os.path.join(HERE, file_name)
    mid.save(path)
    print(f"{file_name}: {mid.length:.1f} s")


def _check_no_unisons(timelines):
    # Two voices on one key at once would share one key of the synthesizer:
    # the first note-off would silence both.
    sounding = []
    for _, _, events in timelines:
        starts = {}
        for tick, _, message in events:
            if message.type == "note_on":
                starts[message.note] = tick
            else:
                sounding.append((message.note, starts.pop(message.note), tick))
    for i, (note, start, end) in enumerate(sounding):
        for other, other_start, other_end in sounding[i + 1:]:
            assert not (note == other and start < other_end and other_start < end), (note, start, other_start)


def chord_voices(chords, names=("Soprano", "Contralto", "Tenor", "Bajo")):
    """chords: [(beats, velocity, "S A T B")] -> four voices."""
    voices = [(name, []) for name in names]
    for beats, velocity, notes in chords:
        for (_, line), note_name in zip(voices, notes.split()):
            line.append((None if note_name == "-" else note_name, beats, velocity))
    return voices


def escala_do_mayor():
    up = ["C4", "D4", "E4", "F4", "G4", "A4", "B4", "C5"]
    melody = [(name, 1, 80 + 2 * i) for i, name in enumerate(up)]
    melody += [(name, 1, 92 - 2 * i) for i, name in enumerate(reversed(up[:-1]))]
    melody[-1] = ("C4", 1, 78)
    melody.append((None, 1, 0))
    # A closing triad, the octave and the third held together.
    chord = [("Melodía", melody), ("Acorde", [(None, 16, 0), ("E4", 4, 70)]), ("Grave", [(None, 16, 0), ("G3", 4, 70)])]
    chord.append(("Bajo", [(None, 16, 0), ("C3", 4, 74)]))
    write_piece("escala_do_mayor.mid", "Escala de Do mayor", 76, chord,
                markers=[(0, "Subida"), (8, "Bajada"), (16, "Acorde de Do mayor")])


def cadencia_quinta_del_lobo():
    # i - iv - V - i first in G minor, where every fifth and third is good in
    # C meantone, then the same cadence in B minor, whose dominant F#-A#-C#
    # holds the wolf fifth F#-C# and the wide third F#-A#. It ends with the
    # fifth G-D against the wolf F#-C#, bare.
    sol_menor = [
        (2, 80, "Bb4 G4 D4 G2"),
        (2, 78, "C5 G4 Eb4 C3"),
        (2, 84, "A4 F#4 D4 D3"),
        (2, 86, "A4 F#4 C4 D3"),
        (4, 76, "Bb4 G4 Bb3 G2"),
    ]
    si_menor = [
        (2, 80, "D5 B4 F#4 B2"),
        (2, 78, "E5 B4 G4 E3"),
        (2, 86, "C#5 A#4 F#4 F#3"),
        (2, 88, "C#5 A#4 E4 F#3"),
        (4, 76, "D5 B4 D4 B2"),
    ]
    rest = [(2, 0, "- - - -")]
    quintas = [
        (4, 80, "- - D4 G3"),
        (1, 0, "- - - -"),
        (5, 84, "- - C#4 F#3"),
    ]
    chords = sol_menor + rest + si_menor + rest + quintas
    write_piece("cadencia_quinta_del_lobo.mid", "Cadencia a través de la quinta del lobo", 66,
                chord_voices(chords), legato_voices=("Contralto", "Tenor", "Bajo"),
                markers=[(0, "Sol menor: quintas y terceras buenas"),
                         (14, "Si menor: la dominante Fa#-La#-Do# cruza la quinta del lobo"),
                         (28, "Quinta Sol-Re"), (33, "Quinta del lobo Fa#-Do#")])


def acordes_terceras():
    # Each major triad comes first as its bare third, then whole. The pure
    # thirds of C meantone (C-E, F-A, G-B) alternate with the diminished
    # fourths that stand for E-G#, A-C# and B-D#; in equal temperament every
    # one of them is the same 14 cents wide.
    pairs = [("C", 4, "pura"), ("E", 4, "ancha"), ("F", 4, "pura"), ("A", 3, "ancha"), ("G", 3, "pura"), ("B", 3, "ancha")]
    thirds = {"C": "E", "E": "G#", "F": "A", "A": "C#", "G": "B", "B": "D#"}
    fifths = {"C": "G", "E": "B", "F": "C", "A": "E", "G": "D", "B": "F#"}
    chords = []
    markers = []
    beat = 0.0
    for root, octave, kind in pairs:
        low = f"{root}{octave}"
        third_octave = octave + (1 if n(thirds[root] + str(octave)) < n(low) else 0)
        fifth_octave = octave + (1 if n(fifths[root] + str(octave)) < n(low) else 0)
        third = f"{thirds[root]}{third_octave}"
        fifth = f"{fifths[root]}{fifth_octave}"
        chords.append((2, 78, f"- - {third} {low}"))
        chords.append((2.5, 76, f"{root}{octave + 1} {fifth} {third} {low}"))
        chords.append((0.5, 0, "- - - -"))
        markers.append((beat, f"{root} mayor: tercera {kind} en mesotónico"))
        beat += 5
    write_piece("acordes_terceras.mid", "Acordes con terceras puras y templadas", 60,
                chord_voices(chords), legato_voices=("Tenor", "Bajo"), markers=markers)


def coral_a_cuatro_voces():
    # An eight-bar chorale in C major, one chord a beat, phrases ending on a
    # half cadence, a plagal close and a perfect cadence.
    chords = [
        # 1
        (1, 78, "G4 E4 C4 C3"), (1, 80, "A4 F4 C4 F3"), (1, 80, "G4 E4 C4 E3"), (1, 76, "E4 C4 A3 A2"),
        # 2
        (1, 78, "F4 D4 A3 D3"), (1, 80, "E4 C4 G3 C3"), (2, 74, "D4 B3 G3 G2"),
        # 3
        (1, 80, "E4 C4 G3 C3"), (1, 82, "F4 C4 A3 F3"), (1, 84, "G4 E4 C4 E3"), (1, 88, "C5 E4 A3 A2"),
        # 4
        (1, 86, "B4 G4 D4 G2"), (1, 82, "A4 F4 C4 F3"), (2, 78, "G4 E4 C4 C3"),
        # 5
        (1, 84, "C5 G4 E4 C3"), (1, 82, "B4 G4 D4 B2"), (1, 80, "A4 E4 C4 A2"), (1, 78, "G4 E4 C4 E3"),
        # 6
        (1, 80, "A4 F4 C4 F3"), (1, 78, "G4 E4 C4 C3"), (1, 76, "F4 D4 A3 F3"), (1, 74, "E4 C4 G3 C3"),
        # 7
        (1, 78, "F4 C4 A3 F3"), (1, 80, "E4 C4 G3 G2"), (1, 82, "D4 B3 G3 G2"), (1, 80, "D4 B3 F3 G2"),
        # 8
        (4, 72, "C4 G3 E3 C3"),
    ]
    write_piece("coral_a_cuatro_voces.mid", "Coral a cuatro voces", 72, chord_voices(chords),
                legato_voices=("Contralto", "Tenor", "Bajo"))


if __name__ == "__main__":
    escala_do_mayor()
    cadencia_quinta_del_lobo()
    acordes_terceras()
    coral_a_cuatro_voces()
