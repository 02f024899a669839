// The fake service behaves as the contract says, since the window's tests
// rely on it in place of a MIDI system.
#include <gtest/gtest.h>

#include "support/fake_midi_input_service.h"
#include "midi_input/note_router.h"

using namespace tonvela::midi_input;

TEST(FakeMidiInputService, FollowsTheServiceContract) {
    const MidiPort keyboard{"alsa:Teclado:Teclado MIDI 1", "Teclado:Teclado MIDI 1", MidiSystem::alsa};
    const MidiPort other{"jack:otro:salida", "otro:salida", MidiSystem::jack};
    FakeMidiInputService service({keyboard, other});
    NoteRouter router;

    EXPECT_FALSE(service.send_from_opened({0x90, 60, 100})) << "no port is open";
    const OpenedPort opened = service.open(keyboard.id);
    EXPECT_EQ(opened.port, keyboard);
    EXPECT_TRUE(service.send_from_opened({0x90, 60, 100}));
    EXPECT_EQ(router.route(service.take_events()).size(), 1U);

    // The port goes away: the next check says so once and ends its source.
    service.set_ports({other});
    const PortCheck gone = service.check();
    ASSERT_TRUE(gone.vanished.has_value());
    EXPECT_EQ(gone.vanished->port, keyboard);
    EXPECT_EQ(gone.ended, std::vector<SourceId>{opened.source});
    EXPECT_TRUE(gone.ports_changed);
    EXPECT_FALSE(service.opened().has_value());
    EXPECT_EQ(router.release_all(opened.source), (std::vector<NoteAction>{{NoteAction::Kind::off, 60, 0}}));
    const PortCheck calm = service.check();
    EXPECT_FALSE(calm.vanished || calm.ports_changed || calm.availability_changed);

    // A failure told once; a port that is not there.
    service.fail_next_open(MidiErrorKind::open_failed, "No se pudo abrir el puerto MIDI «otro:salida»: ocupado");
    EXPECT_THROW(service.open(other.id), MidiInputError);
    EXPECT_EQ(service.open(other.id).port, other);
    try {
        service.open(keyboard.id);
        FAIL() << "opened a port that is not there";
    } catch (const MidiInputError& e) {
        EXPECT_EQ(e.kind(), MidiErrorKind::port_not_found);
    }

    // The MIDI system goes away: the own port's source ends too.
    service.open_own_port();
    ASSERT_TRUE(service.own_port_open());
    ASSERT_TRUE(service.send_from_own({0x90, 64, 90}));
    const SourceId own = service.take_events().at(0).source;
    service.set_unavailable("No hay sistema MIDI: prueba.");
    const PortCheck down = service.check();
    EXPECT_TRUE(down.availability_changed);
    EXPECT_TRUE(down.ports.empty());
    EXPECT_EQ(down.ended, std::vector<SourceId>{own});
    EXPECT_FALSE(service.own_port_open());
    EXPECT_EQ(service.unavailable_reason(), "No hay sistema MIDI: prueba.");
}
