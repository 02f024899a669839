/*
 * Collects the note events of a file by passing a NoteCollector to read_smf. The reader calls
 * begin() once with the file's counts, so storage can be reserved, and then message() for each
 * message of the merged sequence. The collector keeps a running time and appends only note-ons and
 * note-offs.
 */
#include "midi_playback/note_events.h"

namespace tonvela::midi_playback {

namespace {

class NoteCollector : public MessageReceiver {
public:
    explicit NoteCollector(std::vector<NoteEvent>& events) : _events(events) {}

    void begin(const SmfInfo& info) override { _events.reserve(info.note_count); }

    void message(const MidiMessage& m) override {
        // The time advances before the kind is tested, so non-note messages still move later notes
        // forward.
        _time += m.delta_seconds;
        if (m.kind != MessageKind::other) _events.push_back({_time, {m.kind, m.note, m.velocity}});
    }

private:
    std::vector<NoteEvent>& _events;
    double _time = 0.0;
};

}  // namespace

std::vector<NoteEvent> read_note_events(const std::filesystem::path& path) {
    std::vector<NoteEvent> events;
    NoteCollector collector(events);
    read_smf(path, collector);
    return events;
}

MidiFileNotes read_midi_file_notes(const std::filesystem::path& path) {
    MidiFileNotes notes;
    NoteCollector collector(notes.events);
    notes.length_seconds = read_smf(path, collector).length_seconds;
    return notes;
}

}  // namespace tonvela::midi_playback
