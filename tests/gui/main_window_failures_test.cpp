// What the window does when something it calls throws inside a slot: it says
// so in the status bar and on stderr, and keeps playing what it played.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "config/settings.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;

namespace {

struct FailureTest : ::testing::Test {
    MainWindow window{gui::test::window_options()};

    void TearDown() override { synth::test::refuse_key_tunings() = false; }

    QString status() { return window.statusBar()->currentMessage(); }
};

}  // namespace

// The chart only ever names registered tunings, but the slot takes any text:
// the registry's own exception, with no hook involved.
TEST_F(FailureTest, AnUnknownTuningIsReportedAndTheTuningKept) {
    const std::string before_id = window.current_tuning_id();
    const auto before_table = window.frequency_table();
    const auto before_channel = window.engine().channel_tuning(settings::MIDI_CHANNEL);

    ::testing::internal::CaptureStderr();
    emit window.chart()->tuning_selected(QStringLiteral("sin_afinacion"));
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(status(), "No se pudo cambiar de afinación; todo sigue como estaba.");
    EXPECT_EQ(err, "tonvela: no se pudo cambiar de afinación: unknown tuning id: \"sin_afinacion\"\n");
    EXPECT_EQ(window.current_tuning_id(), before_id);
    EXPECT_EQ(window.frequency_table(), before_table);
    EXPECT_EQ(window.engine().channel_tuning(settings::MIDI_CHANNEL), before_channel);

    // The window still works: a real tuning is taken at once.
    emit window.chart()->tuning_selected(QStringLiteral("pythagorean"));
    EXPECT_EQ(window.current_tuning_id(), "pythagorean");
    EXPECT_NE(window.frequency_table(), before_table);
}

// FluidSynth refusing a tuning is the engine's std::runtime_error; every
// control that retunes meets it through its own slot.
TEST_F(FailureTest, ARefusedTuningPutsTheControlsBackAndKeepsTheTable) {
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> act;
        QString message;
    };
    const Case cases[] = {
        {"tonic", [](MainWindow& w) { w.top_bar()->tonic_combo()->setCurrentIndex(7); },
         "No se pudo cambiar la tónica; todo sigue como estaba."},
        {"reference", [](MainWindow& w) { w.top_bar()->root_freq_spin()->setValue(300.0); },
         "No se pudo aplicar la afinación; todo sigue como estaba."},
        {"tuning row", [](MainWindow& w) { emit w.chart()->tuning_selected(QStringLiteral("meantone")); },
         "No se pudo cambiar de afinación; todo sigue como estaba."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.statusBar()->clearMessage();
        const int tonic_index = window.top_bar()->tonic_combo()->currentIndex();
        const double reference = window.reference_frequency();
        const std::string tuning_id = window.current_tuning_id();
        const auto table = window.frequency_table();
        const auto channel = window.engine().channel_tuning(settings::MIDI_CHANNEL);

        synth::test::refuse_key_tunings() = true;
        ::testing::internal::CaptureStderr();
        c.act(window);
        const std::string err = ::testing::internal::GetCapturedStderr();
        synth::test::refuse_key_tunings() = false;

        EXPECT_EQ(status(), c.message);
        EXPECT_NE(err.find("FluidSynth: defining the main tuning failed"), std::string::npos) << err;
        EXPECT_EQ(window.top_bar()->tonic_combo()->currentIndex(), tonic_index);
        EXPECT_EQ(window.reference_frequency(), reference);
        EXPECT_EQ(window.current_tuning_id(), tuning_id);
        EXPECT_EQ(window.frequency_table(), table);
        EXPECT_EQ(window.engine().channel_tuning(settings::MIDI_CHANNEL), channel);
    }

    // Once FluidSynth accepts again, the same change goes through.
    window.top_bar()->tonic_combo()->setCurrentIndex(7);
    EXPECT_EQ(window.tonic_note(), 67);
    EXPECT_NEAR(window.reference_frequency(), 391.995, 1e-6);
}

TEST_F(FailureTest, ARefusedPreviewIsReportedAndTheMainTuningUntouched) {
    const auto channel = window.engine().channel_tuning(settings::MIDI_CHANNEL);
    synth::test::refuse_key_tunings() = true;
    ::testing::internal::CaptureStderr();
    emit window.chart()->note_preview_on(440.0);
    emit window.chart()->glissando_changed(450.0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    synth::test::refuse_key_tunings() = false;

    EXPECT_EQ(status(), "No se pudo deslizar la nota de prueba; todo sigue como estaba.");
    EXPECT_NE(err.find("tonvela: no se pudo tocar la nota de prueba: FluidSynth: defining the preview tuning failed\n"),
              std::string::npos) << err;
    EXPECT_EQ(window.engine().channel_tuning(settings::MIDI_CHANNEL), channel);
    emit window.chart()->note_preview_off();
}

// A failure repeated on every event (a MIDI file whose notes all fail) is
// shown each time but written to stderr once.
TEST_F(FailureTest, TheSameFailureIsWrittenToStderrOnce) {
    synth::test::refuse_key_tunings() = true;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) emit window.chart()->note_preview_on(440.0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    synth::test::refuse_key_tunings() = false;

    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(status(), "No se pudo tocar la nota de prueba; todo sigue como estaba.");
}

TEST_F(FailureTest, OpenMidiFilePlaysItAsTheOpenButtonDoes) {
    const QString path = QString::fromStdString((settings::MIDI_DIR / "escala_do_mayor.mid").string());
    ASSERT_TRUE(window.open_midi_file(path));
    EXPECT_EQ(window.transport()->file_label()->text(), "escala_do_mayor.mid");
    EXPECT_TRUE(window.transport()->stop_button()->isEnabled());
    EXPECT_FALSE(window.transport()->open_button()->isEnabled());
    EXPECT_GT(window.transport()->duration_seconds(), 0.0);
    window.transport()->stop();
}
