// "Salida MIDI:" and "Exportar afinación…" as the user meets them: the
// selector, what goes out when the output is chosen, the tonic changes or a
// key is clicked, the options, and files that read back as the same tuning.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <map>

#include "gui/main_window.h"
#include "gui/midi_input_panel.h"
#include "gui/piano_keyboard.h"
#include "gui/program_settings.h"
#include "scala/mts.h"
#include "scala/scala_tuning.h"
#include "window_fixture.h"

namespace tonvela {
namespace {

using gui::MainWindow;
using midi_input::FakeMidiOutputService;
using midi_input::MidiPort;
using midi_input::MidiSystem;
using Message = FakeMidiOutputService::Message;

const MidiPort SYNTH{"jack:sintetizador:entrada", "sintetizador:entrada", MidiSystem::jack};

struct OutputWindow {
    FakeMidiOutputService* fake = nullptr;
    QString settings_file;
    std::unique_ptr<MainWindow> window;

    OutputWindow() {
        MainWindow::Options options = gui::test::window_options();
        settings_file = options.settings_file;
        options.midi_output = [this] {
            auto service = std::make_unique<FakeMidiOutputService>(std::vector<MidiPort>{SYNTH});
            fake = service.get();
            return std::unique_ptr<midi_input::MidiOutputService>(std::move(service));
        };
        window = std::make_unique<MainWindow>(options);
    }

    void choose_output() {
        QComboBox* selector = window->midi_output_panel()->selector();
        const int index = selector->findData(QString::fromStdString(SYNTH.id));
        ASSERT_GE(index, 0);
        selector->setCurrentIndex(index);
        emit selector->activated(index);
    }

    // The absolute cents a receiver gets for every key, read from the
    // single-note changes among `sent`.
    static std::map<int, double> tuned_keys(const std::vector<Message>& sent) {
        std::map<int, double> keys;
        for (const Message& m : sent) {
            if (m.size() < 8 || m[0] != 0xF0 || m[4] != 0x02) continue;
            for (std::size_t i = 0; i < m[6]; ++i) {
                const auto* entry = &m[7 + 4 * i];
                keys[entry[0]] = *scala::mts_cents({entry[1], entry[2], entry[3]});
            }
        }
        return keys;
    }
};

TEST(MainWindowMidiOutput, ChoosingTheOutputSendsTheTuningAndEveryChangeAndNoteFollows) {
    OutputWindow w;
    QComboBox* selector = w.window->midi_output_panel()->selector();
    ASSERT_EQ(selector->count(), 2);
    EXPECT_EQ(selector->itemText(0), QStringLiteral("Ninguna"));
    EXPECT_EQ(selector->itemText(1), QStringLiteral("sintetizador:entrada"));

    w.choose_output();
    auto keys = OutputWindow::tuned_keys(w.fake->wait_for_sent(14));
    ASSERT_EQ(keys.size(), 128U);
    const auto table = *w.window->frequency_table();
    for (const int key : {0, 60, 64, 127}) {
        EXPECT_NEAR(keys[key], gui::test::cents_of(table[static_cast<std::size_t>(key)]), scala::MTS_STEP_CENTS) << key;
    }
    EXPECT_EQ(gui::open_program_settings(w.settings_file)->value(QStringLiteral("salida_midi/puerto")).toString(),
              QString::fromStdString(SYNTH.id));

    // Just intonation, then D as tonic: each sends the new table.
    emit w.window->chart()->tuning_selected("just_5limit");
    keys = OutputWindow::tuned_keys(w.fake->wait_for_sent(14));
    EXPECT_NEAR(keys[64] - keys[60], 1200.0 * std::log2(5.0 / 4.0), 2 * scala::MTS_STEP_CENTS);
    w.window->top_bar()->tonic_combo()->setCurrentIndex(2);
    keys = OutputWindow::tuned_keys(w.fake->wait_for_sent(14));
    EXPECT_NEAR(keys[66] - keys[62], 1200.0 * std::log2(5.0 / 4.0), 2 * scala::MTS_STEP_CENTS);

    // A click on the drawn keyboard goes out as a note on channel 1.
    (void)w.fake->take_sent();
    const QPoint centre = w.window->keyboard()->white_rect(62).center();
    QTest::mousePress(w.window->keyboard(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(w.window->keyboard(), Qt::LeftButton, {}, centre);
    const auto notes = w.fake->wait_for_sent(2);
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0], (Message{0x90, 62, 100}));
    EXPECT_EQ(notes[1], (Message{0x80, 62, 0}));
}

TEST(MainWindowMidiOutput, TheOptionsChangeTheFormAndAreRememberedAndAReceiverThatConnectsGetsTheTuning) {
    OutputWindow w;
    w.choose_output();
    (void)w.fake->wait_for_sent(14);
    w.window->set_midi_output_options({session::TuningForm::pitch_bend, 0x7F, 3});
    // The bend range of channels 2-16, then the tuning (no held note: nothing to bend).
    // First "all notes off" on channel 1: the old form's notes end.
    const auto setup = w.fake->wait_for_sent(15 * 7 + 1);
    ASSERT_EQ(setup.size(), 15U * 7U + 1U);
    EXPECT_EQ(setup.front(), (Message{0xB0, 123, 0}));
    EXPECT_EQ(setup.back(), (Message{0xEF, 0x00, 0x40}));
    {
        const auto settings = gui::open_program_settings(w.settings_file);
        EXPECT_EQ(settings->value(QStringLiteral("salida_midi/forma")).toString(), QStringLiteral("pitch_bend"));
        EXPECT_EQ(settings->value(QStringLiteral("salida_midi/programa")).toInt(), 3);
    }
    w.window->set_midi_output_options({session::TuningForm::single_note, 0x7F, 3});
    (void)w.fake->wait_for_sent(1 + 14);
    w.fake->connect_to_own_port();
    w.window->midi_output()->check();
    const auto resent = w.fake->wait_for_sent(14);
    EXPECT_EQ(OutputWindow::tuned_keys(resent).size(), 128U);
    EXPECT_EQ(resent.at(10), (Message{0xB0, 6, 3}));  // the chosen tuning program, selected
}

TEST(MainWindowMidiOutput, AnOutputThatVanishesFallsBackToNingunaAndSaysSo) {
    OutputWindow w;
    w.choose_output();
    w.fake->set_ports({});
    w.window->midi_output()->check();
    EXPECT_EQ(w.window->midi_output_panel()->selected_id(), "");
    EXPECT_FALSE(w.window->midi_output_panel()->vanished_label()->isHidden());
}

// Every format read back by the program's own readers gives the table that
// plays: exactly for the text formats, within the MTS step for the dump.
TEST(MainWindowExportTuning, EachFormatReadsBackAsTheTuningThatPlays) {
    OutputWindow w;
    emit w.window->chart()->tuning_selected("meantone");
    w.window->top_bar()->tonic_combo()->setCurrentIndex(3);  // Eb
    const auto table = *w.window->frequency_table();
    QTemporaryDir folder;
    struct Case {
        const char* file;
        double tolerance_cents;
    };
    for (const Case& c : {Case{"meantone-eb.scl", 0.001}, Case{"meantone-eb.tun", 0.001}, Case{"meantone-eb.syx", scala::MTS_STEP_CENTS}}) {
        SCOPED_TRACE(c.file);
        const QString path = folder.filePath(QString::fromLatin1(c.file));
        const QString said = w.window->export_tuning(path);
        EXPECT_TRUE(said.startsWith(QStringLiteral("Se exportó"))) << said.toStdString();
        // A scale is read with the mapping of its name beside it, as "Cargar afinación…" reads it.
        const std::filesystem::path file = gui::to_path(path);
        std::optional<std::filesystem::path> kbm;
        if (file.extension() == ".scl") kbm = std::filesystem::path(file).replace_extension(".kbm");
        const scala::ScalaTuning read = scala::load_scala_tuning(file, kbm);
        const scala::KeyTable back = read.key_frequencies(0, 1.0);
        for (std::size_t key = 0; key < 128; ++key) {
            ASSERT_TRUE(back[key]) << key;
            // An MTS pitch lies between 0 and 12800 cents: a key 0 below C-1 is raised to it.
            const double cents = gui::test::cents_of(table[key]);
            if (file.extension() == ".syx" && (cents < 0.0 || cents > 12800.0 - scala::MTS_STEP_CENTS)) continue;
            EXPECT_NEAR(gui::test::cents_of(*back[key]), gui::test::cents_of(table[key]), c.tolerance_cents) << key;
        }
    }
}

}  // namespace
}  // namespace tonvela
