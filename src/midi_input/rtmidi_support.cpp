/*
 * Shared RtMidi helpers for the input and output services. record_error() is installed as RtMidi's
 * error callback and keeps the first non-debug error in an ErrorSink, which attempt() clears
 * before each call and drains after it. list_ports() asks a lister for its port count and names
 * through attempt(), drops names that fail, are empty or belong to the program, and builds
 * prefixed, de-duplicated ids. find_port_to_open() and still_at_place() then check an id against
 * such a list, because RtMidi opens a port by its place.
 */
#include "midi_input/rtmidi_support.h"

#include <algorithm>

#include <map>
#include <regex>

namespace tonvela::midi_input::rtmidi {

void record_error(RtMidiError::Type type, const std::string& text, void* user) {
    // Debug warnings are not failures, so they never reach the sink.
    if (type == RtMidiError::DEBUG_WARNING) return;
    auto* sink = static_cast<ErrorSink*>(user);
    const std::lock_guard guard(sink->lock);
    // Only the first error since the last clear() is kept; later ones in the same call are
    // dropped, so attempt() reports the first.
    if (!sink->error) sink->error = text;
}

bool is_programs_own(const std::string& port_name, const std::string& client_name) {
    // With no colon, find() gives npos and the whole name counts as the client.
    const std::string client = port_name.substr(0, port_name.find(':'));
    // For "Tonvela", "Tonvela:Tonvela" and "Tonvela-entrada:entrada" are own ports, while
    // "TonvelaX:a" is not: the client must match exactly or start with the name plus "-".
    return client == client_name || client.rfind(client_name + "-", 0) == 0;
}

std::vector<ListedPort> list_ports(RtMidi& lister, ErrorSink& errors, MidiSystem system, const std::string& client_name) {
    std::vector<ListedPort> ports;
    unsigned count = 0;
    // If even the count fails, the result is an empty list, as if no port were there.
    if (attempt(errors, [&] { count = lister.getPortCount(); })) return ports;
    // Removes a trailing " client:port" number pair, so "Teclado:Teclado 20:0" becomes
    // "Teclado:Teclado".
    static const std::regex alsa_numbers(R"( \d+:\d+$)");
    std::map<std::string, int> seen;
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        // A failing or empty name is skipped, but `i` still advances, so each kept place stays
        // RtMidi's own index.
        if (attempt(errors, [&] { name = lister.getPortName(i); }) || name.empty()) continue;
        if (system == MidiSystem::alsa) name = std::regex_replace(name, alsa_numbers, "");
        if (is_programs_own(name, client_name)) continue;
        std::string id = (system == MidiSystem::alsa ? ALSA_PREFIX : JACK_PREFIX) + name;
        // The count is kept per id for both systems: the first "alsa:A:B" stays as it is and the
        // second becomes "alsa:A:B#2".
        const int copies = ++seen[id];
        if (copies > 1) id += "#" + std::to_string(copies);
        ports.push_back(ListedPort{MidiPort{id, name, system}, i});
    }
    return ports;
}

// With both systems in use and no ALSA failure text, the result is "No hay sistema MIDI: no se usa
// el secuenciador ALSA y no hay un servidor JACK en marcha."
std::string no_midi_system_reason(bool use_alsa, bool use_jack, const std::string& alsa_failure) {
    std::string why = "No hay sistema MIDI: ";
    if (use_alsa) why += alsa_failure.empty() ? std::string("no se usa el secuenciador ALSA") : alsa_failure;
    if (use_alsa && use_jack) why += " y ";
    if (use_jack) why += "no hay un servidor JACK en marcha";
    if (!use_alsa && !use_jack) why += "no se usa ni ALSA ni JACK";
    return why + ".";
}

std::string display_name(const std::string& port_id) {
    const auto colon = port_id.find(':');
    // "alsa:Teclado:Teclado" gives "Teclado:Teclado"; an id with no colon is returned whole.
    return colon == std::string::npos ? port_id : port_id.substr(colon + 1);
}

MidiSystem system_of_port(const std::string& port_id) {
    if (port_id.rfind(ALSA_PREFIX, 0) == 0) return MidiSystem::alsa;
    if (port_id.rfind(JACK_PREFIX, 0) == 0) return MidiSystem::jack;
    // This is reached for any id with neither prefix, including an empty one.
    throw MidiInputError(MidiErrorKind::port_not_found, "No existe el puerto MIDI «" + port_id + "».");
}

ListedPort find_port_to_open(const std::string& port_id, const std::optional<std::vector<ListedPort>>& listed,
                             bool no_system_at_all) {
    const MidiSystem which = system_of_port(port_id);
    const std::string name = display_name(port_id);
    // No list means that system is missing; the error kind depends on whether any system exists at
    // all.
    if (!listed) {
        throw MidiInputError(no_system_at_all ? MidiErrorKind::no_midi_system : MidiErrorKind::port_not_found,
                             "El puerto MIDI «" + name + "» no está disponible: " +
                                 (which == MidiSystem::alsa ? "no hay secuenciador ALSA." : "no hay un servidor JACK en marcha."));
    }
    // The match is on the full id, "#n" suffix included, so a duplicate keeps its own entry.
    const auto found = std::find_if(listed->begin(), listed->end(), [&](const ListedPort& p) { return p.port.id == port_id; });
    if (found == listed->end()) {
        throw MidiInputError(MidiErrorKind::port_not_found, "El puerto MIDI «" + name + "» ya no está disponible.");
    }
    return *found;
}

bool still_at_place(const std::vector<ListedPort>& listed, unsigned place, const std::string& port_id) {
    // Both must match: if the port has moved to another place, or another port now holds this
    // place, the result is false.
    return std::any_of(listed.begin(), listed.end(), [&](const ListedPort& p) { return p.place == place && p.port.id == port_id; });
}

}  // namespace tonvela::midi_input::rtmidi
