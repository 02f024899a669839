#pragma once
// The window's first row: the logo, then the selectors (instrument, tonic,
// reference frequency) over a row that holds the MIDI transport's controls and
// the SoundFont's button, name and sound-output status, and "Cargar afinación…". It reports choices
// through signals and shows what the window tells it; it touches no engine.

#include <QDoubleSpinBox>
#include <QWidget>

#include <filesystem>
#include <optional>

class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace tonvela::gui {

// The reference-frequency box: three decimals with a decimal point in any
// locale ("261.626 Hz", as the rest of the window writes frequencies), and a
// typed comma taken as the decimal point.
class ReferenceSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit ReferenceSpinBox(QWidget* parent = nullptr);
    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;
};

class TopBar : public QWidget {
    Q_OBJECT

public:
    // `logo`: the image beside the selectors (73 px high); missing is fine.
    explicit TopBar(const std::filesystem::path& logo, QWidget* parent = nullptr);

    // Places `controls` at the start of the second row, before the SoundFont button.
    void set_transport_controls(QWidget* controls);
    // Places `selector` at the end of the first row, after the reference.
    void add_input_selector(QWidget* selector);
    // Places `button` (the loaded tunings' list) right after "Cargar afinación…".
    void add_loaded_tunings_button(QWidget* button);

    // Writes the tonic selector's entries in the current note naming.
    void refresh_note_names();

    // The tonic selector's MIDI note (60-71) and index (0-11, C to B).
    int tonic_note() const;
    int tonic_index() const;
    // The reference box's value (Hz, three decimals).
    double reference_frequency() const;
    // Puts the tonic selector and the reference box on these values without
    // emitting anything (a refused change is undone this way).
    void show_tuning_controls(int tonic_index, double reference_hz);

    // While a tuning that brings its own keyboard mapping plays, the tonic
    // selector and the reference box do not apply: they are disabled, their
    // tooltips say why, and `reference` (e.g. "A4 = 440.000 Hz, de «x.kbm»")
    // is shown in fixed_reference_label(), which the window places outside
    // the bar so that the bar's width never depends on a file name. No value
    // gives them back.
    void show_fixed_reference(const std::optional<QString>& reference);
    // The text shown for a fixed reference; empty while none is.
    QString fixed_reference_text() const;
    QLabel* fixed_reference_label() const { return _fixed_reference_label; }

    // Appends the reference tones ("Seno exacto", "Armónicos exactos") to the
    // instrument selector, after its fifteen entries; once only, choosing nothing.
    void add_reference_instruments();

    // The SoundFont that plays, by file name, or none with the reason (a
    // Spanish sentence) as the label's tooltip. The label keeps one width
    // (SOUNDFONT_LABEL_WIDTH); a longer text is cut in the middle with "…"
    // and shown whole in the tooltip.
    void show_soundfont(const QString& file_name);
    void show_no_soundfont(const QString& reason);
    // While a SoundFont is read: "Cargando «x»… 45 %" (`fraction` 0-1).
    void show_soundfont_loading(const QString& file_name, double fraction);

    // Beside the instrument: its intonation ("Entonación: corregida (±0.4 c)",
    // "Entonación: midiendo…", "Entonación: sin corregir"), with a menu that
    // switches the correction and opens the measurement's view.
    void show_intonation(const QString& text, const QString& tooltip);
    QString intonation_text() const;
    // Ticks the menu's "Corregir la entonación" without emitting anything.
    void show_intonation_correction(bool correct);
    // A red note while no sound output plays, in audio_status_label(), which
    // the window places outside the bar; an empty `text` hides it.
    // audio_status_text() is empty while hidden.
    void show_audio_status(const QString& text, const QString& detail);
    QString audio_status_text() const;
    QLabel* audio_status_label() const { return _audio_status_label; }
    static constexpr int SOUNDFONT_LABEL_WIDTH = 180;
    // The widest file name the fixed reference's text names, in pixels.
    static constexpr int FIXED_REFERENCE_FILE_WIDTH = 220;

    QComboBox* instrument_combo() const { return _instrument_combo; }
    QComboBox* tonic_combo() const { return _tonic_combo; }
    QDoubleSpinBox* root_freq_spin() const { return _root_freq_spin; }
    QLabel* soundfont_label() const { return _soundfont_label; }
    QPushButton* soundfont_button() const { return _soundfont_button; }
    QPushButton* load_tuning_button() const { return _load_tuning_button; }
    QToolButton* intonation_button() const { return _intonation_button; }
    QAction* intonation_correction_action() const { return _correct_intonation_action; }
    QAction* intonation_view_action() const { return _view_intonation_action; }

signals:
    void instrument_chosen(int bank, int program);
    // The reference box already shows the new tonic's equal-tempered pitch.
    void tonic_chosen(int tonic_note);
    void reference_changed(double reference_hz);
    void soundfont_requested();
    // "Cargar afinación…": a Scala scale file is to be chosen.
    void tuning_file_requested();
    void intonation_correction_toggled(bool correct);
    void intonation_view_requested();

private:
    // Shows `text` in the SoundFont label, cut to its width; `tooltip` after the whole text.
    void _show_soundfont_text(const QString& text, const QString& tooltip);

    QComboBox* _instrument_combo = nullptr;
    QComboBox* _tonic_combo = nullptr;
    ReferenceSpinBox* _root_freq_spin = nullptr;
    QLabel* _soundfont_label = nullptr;
    QPushButton* _soundfont_button = nullptr;
    QPushButton* _load_tuning_button = nullptr;
    QLabel* _audio_status_label = nullptr;
    QLabel* _fixed_reference_label = nullptr;
    QToolButton* _intonation_button = nullptr;
    QAction* _correct_intonation_action = nullptr;
    QAction* _view_intonation_action = nullptr;
    QHBoxLayout* _first_row = nullptr;
    QHBoxLayout* _second_row = nullptr;
};

}  // namespace tonvela::gui
