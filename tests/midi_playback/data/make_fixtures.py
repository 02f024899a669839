#!/usr/bin/python3
"""Makes the MIDI fixtures of the reader and player tests, once, by hand.

The good files are written by other programs (abc2midi, python3-mido) or by
hand below, and beside each one `<name>.expected` holds the note events and the
length that an independent reader reports for it:
  - python3-mido (iterating MidiFile, times in seconds) for formats 0 and 1;
  - midicsv (times in ticks) for SMPTE division and format 2, which mido cannot
    time; the ticks are turned into seconds by the one-line formula noted in
    the file's header.
The broken files are hand-made byte strings; the tests list what each one
must raise.

The tests never run this script nor the tools; the generated files are kept.
Needs: apt-get install abcmidi python3-mido midicsv
Run from anywhere: /usr/bin/python3 tests/midi_playback/data/make_fixtures.py
"""

import os
import struct
import subprocess

import mido

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def write_expected(name, tool, length, events):
    """events: (seconds, 'on'|'off', note, velocity); a velocity-0 note-on is an 'off'."""
    with open(path(name + '.expected'), 'w') as out:
        out.write('# %s\n' % tool)
        out.write('length %.9f\n' % length)
        for seconds, kind, note, velocity in events:
            out.write('%s %.9f %d %d\n' % (kind, seconds, note, velocity))


def note_kind(msg_type, velocity):
    if msg_type == 'note_on' and velocity > 0:
        return 'on'
    return 'off'


def expect_from_mido(name):
    """What mido reports for the fixture `name`."""
    f = mido.MidiFile(path(name))
    now = 0.0
    events = []
    for msg in f:
        now += msg.time
        if msg.type in ('note_on', 'note_off'):
            events.append((now, note_kind(msg.type, msg.velocity), msg.note, msg.velocity))
    write_expected(name, 'python3-mido %s: MidiFile iteration' % mido.__version__, now, events)


def expect_from_midicsv(name, track_seconds, formula):
    """track_seconds(track_index, tick) -> seconds; tracks counted from 0."""
    csv = subprocess.run(['midicsv', path(name)], check=True, capture_output=True,
                         text=True).stdout
    events = []
    length = 0.0
    for line in csv.splitlines():
        fields = [f.strip() for f in line.split(',')]
        track = int(fields[0]) - 1
        if track < 0:
            continue
        seconds = track_seconds(track, int(fields[1]))
        length = max(length, seconds)
        if fields[2] in ('Note_on_c', 'Note_off_c'):
            note, velocity = int(fields[4]), int(fields[5])
            kind = note_kind('note_on' if fields[2] == 'Note_on_c' else 'note_off', velocity)
            events.append((seconds, kind, note, velocity))
    events.sort(key=lambda e: e[0])
    write_expected(name, 'midicsv: ticks; seconds = ' + formula, length, events)


def save(f, name):
    f.save(path(name))


def msg(kind, **kw):
    return mido.Message(kind, **kw)


def meta(kind, **kw):
    return mido.MetaMessage(kind, **kw)


# --- Files written by abc2midi --------------------------------------------

ABC_FORMAT0 = """X:1
T:Cambio de tempo
M:4/4
L:1/4
Q:1/4=120
K:G
G A B c | [Q:1/4=60] d2 [GBd]2 |
"""

# Two voices make abc2midi write format 1 with its tempo map in track 0.
ABC_FORMAT1 = """X:1
T:Dos voces
M:4/4
L:1/4
Q:1/4=120
K:C
V:1
c d e f | [Q:1/4=90] g2 c'2 |
V:2
C2 G,2 | C4 |
"""


def abc(name, text):
    with open(path(name + '.abc'), 'w') as out:
        out.write(text)
    subprocess.run(['abc2midi', path(name + '.abc'), '-o', path(name + '.mid')], check=True,
                   capture_output=True)
    expect_from_mido(name + '.mid')


# --- Files written by mido -------------------------------------------------

def mido_format0():
    # Running status (mido writes it whenever the status repeats), velocity-0
    # note-ons, a sysex, meta events and a tempo change mid-piece.
    f = mido.MidiFile(type=0, ticks_per_beat=96)
    t = f.add_track('formato 0')
    t += [
        meta('time_signature', numerator=3, denominator=4, time=0),
        meta('key_signature', key='D', time=0),
        msg('sysex', data=[0x7E, 0x7F, 0x09, 0x01], time=0),
        msg('program_change', channel=0, program=19, time=0),
        msg('note_on', channel=0, note=60, velocity=90, time=0),
        msg('note_on', channel=0, note=64, velocity=80, time=0),
        msg('note_on', channel=0, note=60, velocity=0, time=48),
        msg('note_on', channel=0, note=64, velocity=0, time=0),
        msg('control_change', channel=0, control=7, value=100, time=0),
        meta('set_tempo', tempo=750000, time=48),
        msg('note_on', channel=9, note=36, velocity=100, time=0),
        msg('note_off', channel=9, note=36, velocity=64, time=24),
        meta('text', text='mitad', time=0),
        msg('pitchwheel', channel=0, pitch=512, time=0),
        msg('note_on', channel=0, note=67, velocity=70, time=24),
        msg('note_on', channel=0, note=67, velocity=0, time=96),
        meta('end_of_track', time=48),
    ]
    save(f, 'mido_format0.mid')
    expect_from_mido('mido_format0.mid')


def mido_format1():
    # Tempo map in track 0 only, changed twice mid-piece; two note tracks with
    # events at the same ticks, and track 2 ending last.
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    tempo = f.add_track('tempo')
    tempo += [
        meta('set_tempo', tempo=500000, time=0),
        meta('time_signature', numerator=4, denominator=4, time=0),
        meta('set_tempo', tempo=400000, time=960),
        meta('set_tempo', tempo=600000, time=960),
        meta('end_of_track', time=0),
    ]
    melody = f.add_track('melodía')
    for i, note in enumerate([72, 74, 76, 77, 79, 81]):
        melody.append(msg('note_on', channel=0, note=note, velocity=80 + i, time=0))
        melody.append(msg('note_off', channel=0, note=note, velocity=0, time=480))
    melody.append(meta('end_of_track', time=0))
    bass = f.add_track('bajo')
    bass += [
        msg('sysex', data=[0x43, 0x10, 0x4C], time=0),
        msg('note_on', channel=1, note=48, velocity=100, time=0),
        msg('note_on', channel=1, note=48, velocity=0, time=960),
        msg('note_on', channel=1, note=72, velocity=60, time=0),
        msg('note_on', channel=1, note=72, velocity=0, time=960),
        msg('note_on', channel=1, note=43, velocity=100, time=0),
        msg('note_on', channel=1, note=43, velocity=0, time=960),
        meta('end_of_track', time=240),
    ]
    save(f, 'mido_format1.mid')
    expect_from_mido('mido_format1.mid')


def mido_smpte():
    # 25 frames per second, 40 ticks per frame: a tick is one millisecond. The
    # tempo event must not change the timing.
    f = mido.MidiFile(type=1, ticks_per_beat=-(25 << 8) + 40)
    a = f.add_track()
    a += [
        meta('set_tempo', tempo=250000, time=0),
        msg('note_on', note=60, velocity=100, time=100),
        msg('note_off', note=60, velocity=0, time=250),
        meta('end_of_track', time=50),
    ]
    b = f.add_track()
    b += [
        msg('note_on', note=67, velocity=90, time=200),
        msg('note_on', note=67, velocity=0, time=300),
    ]
    save(f, 'mido_smpte.mid')
    expect_from_midicsv('mido_smpte.mid', lambda track, tick: tick / 1000.0, 'ticks / 1000')


def mido_format2():
    # Two independent pieces, each with its own tempo: played one after the
    # other.
    f = mido.MidiFile(type=2, ticks_per_beat=240)
    a = f.add_track()
    a += [
        msg('note_on', note=60, velocity=100, time=0),
        msg('note_on', note=60, velocity=0, time=240),
        meta('end_of_track', time=120),
    ]
    b = f.add_track()
    b += [
        meta('set_tempo', tempo=1000000, time=0),
        msg('note_on', note=62, velocity=100, time=60),
        msg('note_off', note=62, velocity=30, time=240),
    ]
    save(f, 'mido_format2.mid')
    first_track_seconds = 360 * 0.5 / 240

    def seconds(track, tick):
        if track == 0:
            return tick * 0.5 / 240
        return first_track_seconds + tick * 1.0 / 240

    expect_from_midicsv('mido_format2.mid', seconds,
                        'track 0: ticks * 0.5 / 240; track 1: 0.75 + ticks * 1.0 / 240')


# --- Hand-made files -------------------------------------------------------

def header(fmt, ntracks, division, length=6):
    return b'MThd' + struct.pack('>L', length) + struct.pack('>HHH', fmt, ntracks, division)


def chunk(kind, data, length=None):
    return kind + struct.pack('>L', len(data) if length is None else length) + data


def track(data, length=None):
    return chunk(b'MTrk', data, length)


EOT = b'\x00\xff\x2f\x00'


def write(name, data):
    with open(path(name), 'wb') as out:
        out.write(data)


def hand_good():
    # An F7 escape and an F0 sysex, running status kept across a meta event, a
    # velocity-0 note-on, an unknown chunk before the track and one after it.
    body = (b'\x00\xf7\x03\x43\x12\x00'      # escape: bytes sent as they are
            b'\x00\x90\x3c\x40'              # note-on 60
            b'\x00\xff\x01\x03abc'           # text meta
            b'\x30\x40\x50'                  # running status: note-on 64 at 48
            b'\x30\x3c\x00'                  # note-on 60 velocity 0 at 96
            b'\x00\xf0\x03\x7e\x01\xf7'      # sysex
            b'\x60\x80\x40\x10'              # note-off 64 at 192
            + EOT)
    write('hand_mixed.mid', header(1, 1, 96) + chunk(b'XFIH', b'\x01\x02\x03') + track(body)
          + chunk(b'XFKM', b''))
    # mido refuses unknown chunks: it reads the same file without them.
    expect_from_mido_of_bytes('hand_mixed.mid', header(1, 1, 96) + track(body),
                              'the same file without its two unknown chunks')


def expect_from_mido_of_bytes(name, data, description):
    tmp = name + '.tmp.mid'
    write(tmp, data)
    try:
        f = mido.MidiFile(path(tmp))
        now = 0.0
        events = []
        for m in f:
            now += m.time
            if m.type in ('note_on', 'note_off'):
                events.append((now, note_kind(m.type, m.velocity), m.note, m.velocity))
        write_expected(name, 'python3-mido %s: MidiFile iteration of %s' % (mido.__version__,
                                                                           description),
                       now, events)
    finally:
        os.remove(path(tmp))


def hand_order():
    # Same-tick events in two tracks: at tick 96 track 1 ends note 62 while
    # track 0 starts it again; at tick 192 track 0 plays a zero-length note 64
    # (on, then off) while track 1 starts note 65.
    t0 = (b'\x60\x90\x3e\x50'    # 96: on 62
          b'\x60\x90\x40\x50'    # 192: on 64
          b'\x00\x40\x00'        # 192: off 64 (velocity 0, running status)
          b'\x00\x3e\x00' + EOT)  # 192: off 62
    t1 = (b'\x00\x90\x3e\x46'    # 0: on 62
          b'\x60\x80\x3e\x00'    # 96: off 62
          b'\x60\x90\x41\x46'    # 192: on 65
          b'\x30\x41\x00' + EOT)  # 240: off 65
    data = header(1, 2, 96) + track(t0) + track(t1)
    write('hand_equal_ticks.mid', data)
    expect_from_mido_of_bytes('hand_equal_ticks.mid', data, 'the same bytes')
    # Bytes after the end-of-track event inside its chunk are ignored.
    trailing = header(0, 1, 96) + track(b'\x00\x90\x3c\x40\x60\x3c\x00' + EOT + b'\x00\x90\x40')
    write('hand_after_end_of_track.mid', trailing)
    expect_from_mido_of_bytes('hand_after_end_of_track.mid',
                              header(0, 1, 96) + track(b'\x00\x90\x3c\x40\x60\x3c\x00' + EOT),
                              'the same file without the bytes after end-of-track')
    # Format 1 with no tracks at all.
    write('hand_no_tracks.mid', header(1, 0, 96))
    write_expected('hand_no_tracks.mid', 'by hand: a header announcing no track', 0.0, [])


NOTE = b'\x00\x90\x3c\x40\x60\x3c\x00'


def hand_broken():
    broken = {
        'broken_empty.mid': b'',
        'broken_not_smf.mid': b'RIFF\x00\x00\x00\x04RMID',
        'broken_header_cut.mid': b'MThd\x00\x00',
        'broken_header_too_short.mid': header(0, 1, 96, length=4)[:12] + track(NOTE + EOT),
        'broken_header_past_end.mid': header(0, 1, 96, length=60),
        'broken_format3.mid': header(3, 1, 96) + track(NOTE + EOT),
        'broken_format0_two_tracks.mid': header(0, 2, 96) + track(NOTE + EOT) * 2,
        'broken_division_zero.mid': header(0, 1, 0) + track(NOTE + EOT),
        'broken_smpte_fps.mid': header(0, 1, 0xE628) + track(NOTE + EOT),  # -26 frames per second
        'broken_smpte_ticks_zero.mid': header(0, 1, 0xE700) + track(NOTE + EOT),
        'broken_header_lies_tracks.mid': header(1, 3, 96) + track(NOTE + EOT),
        'broken_chunk_header_cut.mid': header(1, 2, 96) + track(NOTE + EOT) + b'MTrk\x00',
        'broken_track_past_end.mid': header(0, 1, 96) + track(NOTE + EOT, length=1000),
        'broken_unknown_chunk_past_end.mid': header(0, 1, 96) + chunk(b'XFIH', b'ab', length=99),
        'broken_truncated_mid_track.mid': (header(0, 1, 96) + track(NOTE + EOT))[:-5],
        'broken_meta_length_past_chunk.mid': header(0, 1, 96) + track(b'\x00\xff\x01\x20abc'),
        'broken_sysex_length_past_chunk.mid': header(0, 1, 96) + track(b'\x00\xf0\x81\x00\x01'),
        'broken_note_cut_at_chunk_end.mid': header(0, 1, 96) + track(b'\x00\x90\x3c'),
        'broken_endless_vlq.mid': header(0, 1, 96) + track(b'\xff' * 40),
        'broken_vlq_cut_at_chunk_end.mid': header(0, 1, 96) + track(NOTE + b'\x81\x80'),
        'broken_running_status_without_status.mid': header(0, 1, 96) + track(b'\x00\x3c\x40' + EOT),
        'broken_status_f3.mid': header(0, 1, 96) + track(b'\x00\xf3\x01' + EOT),
        'broken_data_byte.mid': header(0, 1, 96) + track(b'\x00\x90\x3c\xc0' + EOT),
        'broken_tempo_length.mid': header(0, 1, 96) + track(b'\x00\xff\x51\x02\x07\xa1' + EOT),
    }
    for name, data in broken.items():
        write(name, data)


if __name__ == '__main__':
    abc('abc2midi_format0', ABC_FORMAT0)
    abc('abc2midi_format1', ABC_FORMAT1)
    mido_format0()
    mido_format1()
    mido_smpte()
    mido_format2()
    hand_good()
    hand_order()
    hand_broken()
