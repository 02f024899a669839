// The MIDI input selector when the chosen port goes away: "Ninguna" is chosen
// and a note says which port went, until the user chooses again; a port that
// is still there (one that failed to open, a choice of "Ninguna") is no news.
#include "gui/midi_input_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using tonvela::gui::MidiInputPanel;
using tonvela::midi_input::MidiPort;
using tonvela::midi_input::MidiSystem;

namespace {

// Two ports on different MIDI systems. The first field is the id the panel selects by, and the
// second is the name quoted in the vanished signal and label.
const MidiPort KEYBOARD{"alsa:Teclado USB:0", "Teclado USB:Teclado USB MIDI 1", MidiSystem::alsa};
const MidiPort SEQUENCER{"jack:secuenciador:salida", "secuenciador:salida", MidiSystem::jack};

// Qt emits activated only for a user's choice, not for setCurrentIndex, so it is emitted here by
// hand. That signal is what clears the vanished note.
void choose(MidiInputPanel& panel, int index) {
    panel.selector()->setCurrentIndex(index);
    emit panel.selector()->activated(index);
}

}  // namespace

TEST(MidiInputPanelTest, AChosenPortThatIsNoLongerListedIsNotedUntilTheUserChoosesAgain) {
    MidiInputPanel panel;
    QSignalSpy vanished(&panel, &MidiInputPanel::port_vanished);
    panel.show_ports({KEYBOARD, SEQUENCER}, KEYBOARD.id);
    ASSERT_EQ(panel.selected_id(), KEYBOARD.id);
    EXPECT_TRUE(panel.vanished_label()->isHidden());

    // A list without the keyboard and an empty selection: the panel falls back to "Ninguna" and
    // emits port_vanished once, carrying the port's name and a full sentence.
    panel.show_ports({SEQUENCER}, "");  // unplugged
    EXPECT_EQ(panel.selector()->currentText(), "Ninguna");
    ASSERT_EQ(vanished.count(), 1);
    EXPECT_EQ(vanished.at(0).at(0).toString(), "Teclado USB:Teclado USB MIDI 1");
    EXPECT_EQ(vanished.at(0).at(1).toString(), "La entrada MIDI «Teclado USB:Teclado USB MIDI 1» desapareció; se eligió «Ninguna».");
    EXPECT_FALSE(panel.vanished_label()->isHidden());
    EXPECT_EQ(panel.vanished_label()->text(), "«Teclado USB:Teclado USB MIDI 1» desapareció");

    // Later lists, the keyboard's return included, keep the note and say nothing new.
    panel.show_ports({KEYBOARD, SEQUENCER}, "");
    EXPECT_EQ(vanished.count(), 1);
    EXPECT_FALSE(panel.vanished_label()->isHidden());

    choose(panel, 1);
    EXPECT_TRUE(panel.vanished_label()->isHidden()) << "the user's choice answers the note";
}

TEST(MidiInputPanelTest, OnlyAChosenPortThatWentAwayIsNews) {
    struct Case {
        const char* name;
        std::string chosen_before;
        std::vector<MidiPort> listed_after;
        std::string selected_after;
        std::optional<QString> unavailable;
        bool vanished;
    };
    // Only the last case is news: show_unavailable loses the chosen port. A chosen port that
    // failed to open but is still listed, no earlier choice, another port going, and the chosen
    // port still open are all silent.
    const Case cases[] = {
        {"the chosen port failed to open, but is there", SEQUENCER.id, {KEYBOARD, SEQUENCER}, "", std::nullopt, false},
        {"nothing was chosen", "", {SEQUENCER}, "", std::nullopt, false},
        {"another port went", KEYBOARD.id, {KEYBOARD}, KEYBOARD.id, std::nullopt, false},
        {"the chosen port is still open", SEQUENCER.id, {SEQUENCER}, SEQUENCER.id, std::nullopt, false},
        {"its MIDI system went away", SEQUENCER.id, {}, "", QStringLiteral("No hay sistema MIDI."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiInputPanel panel;
        panel.show_ports({KEYBOARD, SEQUENCER}, c.chosen_before);
        // Made after the first listing, the spy counts only what the second step emits.
        QSignalSpy vanished(&panel, &MidiInputPanel::port_vanished);
        if (c.unavailable) {
            panel.show_unavailable(c.unavailable);
        } else {
            panel.show_ports(c.listed_after, c.selected_after);
        }
        EXPECT_EQ(vanished.count(), c.vanished ? 1 : 0);
        EXPECT_EQ(panel.vanished_label()->isHidden(), !c.vanished);
    }
}
