/*
 * Builds the bar and relays its choices as signals. The constructor fills every selector and sets
 * every default before it connects anything, so building the bar emits nothing. The show_* and set
 * methods, called by the window, block the widgets' signals wherever they change a selector, so
 * what the window shows never comes back as a new choice. Layout: the logo on the left, and two
 * stacked rows on its right. Later insertions are placed relative to the first row's final stretch
 * or to the "Cargar afinación…" button, so they keep their places whatever else is added.
 */
#include "gui/top_bar.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPoint>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "config/settings.h"
#include "gui/logo_label.h"
#include "music_theory/notes.h"

namespace tonvela::gui {
namespace {

constexpr int LOGO_HEIGHT = 73;

// Replaces every comma, not just the first: "261,626" becomes "261.626", which the C locale set in
// the constructor reads as a decimal number.
QString with_decimal_point(QString text) { return text.replace(QLatin1Char(','), QLatin1Char('.')); }

}  // namespace

ReferenceSpinBox::ReferenceSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    // The C locale writes a decimal point and no group separators.
    setLocale(QLocale::c());
}

QValidator::State ReferenceSpinBox::validate(QString& text, int& pos) const {
    // Replacing in place shows the point as the comma is typed.
    text = with_decimal_point(text);
    return QDoubleSpinBox::validate(text, pos);
}

// Converts the same way as validate, so text holding a comma gives the value the user meant and
// not a failed parse.
double ReferenceSpinBox::valueFromText(const QString& text) const {
    return QDoubleSpinBox::valueFromText(with_decimal_point(text));
}

TopBar::TopBar(const std::filesystem::path& logo, QWidget* parent) : QWidget(parent) {
    // Entries and defaults first, connections after: building the bar sends nothing.
    _instrument_combo = new QComboBox(this);
    // With no entry matching the default bank and program this stays 0, and the first entry is
    // selected.
    int default_instrument = 0;
    for (std::size_t i = 0; i < settings::INSTRUMENTS.size(); ++i) {
        const auto& instrument = settings::INSTRUMENTS[i];
        _instrument_combo->addItem(QString::fromUtf8(instrument.label),
                                   QVariant::fromValue(QPoint(instrument.bank, instrument.program)));
        if (default_instrument == 0 && instrument.bank == settings::DEFAULT_INSTRUMENT_BANK &&
            instrument.program == settings::DEFAULT_INSTRUMENT_PROGRAM) {
            default_instrument = static_cast<int>(i);
        }
    }
    _instrument_combo->setCurrentIndex(default_instrument);

    _tonic_combo = new QComboBox(this);
    // The item data is the MIDI note: index 0 holds 60 and index 11 holds 71. tonic_note() returns
    // it. The text stays empty until refresh_note_names() fills it on the next line.
    for (int index = 0; index < 12; ++index) _tonic_combo->addItem(QString(), 60 + index);
    refresh_note_names();

    _root_freq_spin = new ReferenceSpinBox(this);
    _root_freq_spin->setRange(20.0, 20000.0);
    _root_freq_spin->setDecimals(3);
    _root_freq_spin->setSuffix(QStringLiteral(" Hz"));
    // Set before valueChanged is connected, so the default sends no reference_changed.
    _root_freq_spin->setValue(settings::DEFAULT_ROOT_FREQ);

    _soundfont_label = new QLabel(this);
    _soundfont_label->setFixedWidth(SOUNDFONT_LABEL_WIDTH);
    _soundfont_button = new QPushButton(QStringLiteral("Cargar SoundFont..."), this);
    _audio_status_label = new QLabel(this);
    _audio_status_label->setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold;"));
    _audio_status_label->hide();

    _intonation_button = new QToolButton(this);
    _intonation_button->setPopupMode(QToolButton::InstantPopup);
    _intonation_button->setAutoRaise(true);
    _intonation_button->setText(QStringLiteral("Entonación: sin corregir"));
    auto* intonation_menu = new QMenu(_intonation_button);
    _correct_intonation_action = intonation_menu->addAction(QStringLiteral("Corregir la entonación del instrumento"));
    _correct_intonation_action->setCheckable(true);
    // Checked before the toggled connection on the next lines, so this default emits no
    // intonation_correction_toggled.
    _correct_intonation_action->setChecked(true);
    _correct_intonation_action->setToolTip(
        QStringLiteral("Sin corrección suena el SoundFont tal cual, con los desvíos de sus muestras."));
    _view_intonation_action = intonation_menu->addAction(QStringLiteral("Ver la entonación del instrumento…"));
    _intonation_button->setMenu(intonation_menu);
    connect(_correct_intonation_action, &QAction::toggled, this, &TopBar::intonation_correction_toggled);
    connect(_view_intonation_action, &QAction::triggered, this, &TopBar::intonation_view_requested);

    connect(_instrument_combo, &QComboBox::currentIndexChanged, this, [this] {
        const QPoint bank_program = _instrument_combo->currentData().toPoint();
        emit instrument_chosen(bank_program.x(), bank_program.y());
    });
    // A new tonic resets the reference to the tonic's equal-tempered pitch. The spin box is
    // blocked meanwhile, so a listener gets only tonic_chosen, not also reference_changed, and can
    // read reference_frequency() already updated.
    connect(_tonic_combo, &QComboBox::currentIndexChanged, this, [this] {
        {
            const QSignalBlocker block(_root_freq_spin);
            _root_freq_spin->setValue(music_theory::equal_tempered_freq(tonic_note()));
        }
        emit tonic_chosen(tonic_note());
    });
    connect(_root_freq_spin, &QDoubleSpinBox::valueChanged, this, &TopBar::reference_changed);
    // While the box has the focus its keys are its own; once a value is
    // entered, the keys play again.
    connect(_root_freq_spin, &QDoubleSpinBox::editingFinished, this, [this] {
        if (_root_freq_spin->hasFocus()) _root_freq_spin->clearFocus();
    });
    connect(_soundfont_button, &QPushButton::clicked, this, &TopBar::soundfont_requested);
    _load_tuning_button = new QPushButton(QStringLiteral("Cargar afinación…"), this);
    _load_tuning_button->setToolTip(
        QStringLiteral("Abrir una escala Scala (.scl), una afinación AnaMark (.tun) o un volcado MTS (.syx); un mapa "
                       "de teclado (.kbm) del mismo nombre al lado de una escala se usa con ella"));
    connect(_load_tuning_button, &QPushButton::clicked, this, &TopBar::tuning_file_requested);

    auto* selectors_row = new QHBoxLayout;
    selectors_row->addWidget(new QLabel(QStringLiteral("Instrumento:"), this));
    selectors_row->addWidget(_instrument_combo);
    selectors_row->addWidget(_intonation_button);
    selectors_row->addSpacing(8);
    selectors_row->addWidget(new QLabel(QStringLiteral("Tónica:"), this));
    selectors_row->addWidget(_tonic_combo);
    selectors_row->addWidget(new QLabel(QStringLiteral("Frec. de referencia:"), this));
    selectors_row->addWidget(_root_freq_spin);
    _fixed_reference_label = new QLabel(this);
    _fixed_reference_label->setStyleSheet(QStringLiteral("color: #37474f; font-style: italic;"));
    _fixed_reference_label->hide();
    selectors_row->addStretch();
    // Kept so that add_input_selector can insert before this row's final stretch.
    _first_row = selectors_row;

    _second_row = new QHBoxLayout;
    _second_row->addSpacing(12);
    _second_row->addWidget(_soundfont_button);
    _second_row->addWidget(_soundfont_label);
    _second_row->addSpacing(12);
    _second_row->addWidget(_load_tuning_button);
    _second_row->addStretch();

    auto* right_of_logo = new QVBoxLayout;
    right_of_logo->setSpacing(2);
    right_of_logo->addLayout(selectors_row);
    right_of_logo->addLayout(_second_row);

    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(make_logo_label(logo, LOGO_HEIGHT, this));
    bar->addSpacing(12);
    bar->addLayout(right_of_logo);
}

// Index 0 puts the controls before the leading spacing and the SoundFont button.
void TopBar::set_transport_controls(QWidget* controls) { _second_row->insertWidget(0, controls); }

void TopBar::add_input_selector(QWidget* selector) {
    // Before the stretch, with the room of a separate group.
    _first_row->insertSpacing(_first_row->count() - 1, 20);
    _first_row->insertWidget(_first_row->count() - 1, selector);
}

void TopBar::add_loaded_tunings_button(QWidget* button) {
    // Inserts directly after the button each time, so a second call would place its button before
    // the first one.
    _second_row->insertWidget(_second_row->indexOf(_load_tuning_button) + 1, button);
}

void TopBar::refresh_note_names() {
    for (int index = 0; index < 12; ++index) {
        const std::string_view name = music_theory::CONVENTIONAL_TONIC_NAMES[static_cast<std::size_t>(index)];
        // Only the text changes. The item data (60 + index) stays, so tonic_note() is unaffected
        // by the naming.
        _tonic_combo->setItemText(index, QString::fromStdString(music_theory::in_note_naming(name)) + QStringLiteral(" (") +
                                             QString::fromStdString(music_theory::tonic_key_signature_label(index)) +
                                             QStringLiteral(")"));
    }
}

int TopBar::tonic_note() const { return _tonic_combo->currentData().toInt(); }

int TopBar::tonic_index() const { return _tonic_combo->currentIndex(); }

double TopBar::reference_frequency() const { return _root_freq_spin->value(); }

void TopBar::show_tuning_controls(int tonic_index, double reference_hz) {
    // Both blockers are needed. The combo's own handler would otherwise overwrite the reference
    // box with the equal-tempered pitch and emit tonic_chosen, and the spin box would emit
    // reference_changed.
    const QSignalBlocker block_tonic(_tonic_combo);
    const QSignalBlocker block_reference(_root_freq_spin);
    _tonic_combo->setCurrentIndex(tonic_index);
    _root_freq_spin->setValue(reference_hz);
}

void TopBar::show_fixed_reference(const std::optional<QString>& reference) {
    const QString why = reference ? QStringLiteral("La afinación que suena trae su propio mapa de teclado, que fija "
                                                   "la nota y la frecuencia de referencia: %1")
                                        .arg(*reference)
                                  : QString();
    // With no reference, `why` is empty: the controls are enabled again and their tooltips
    // cleared.
    for (QWidget* control : {static_cast<QWidget*>(_tonic_combo), static_cast<QWidget*>(_root_freq_spin)}) {
        control->setEnabled(!reference);
        control->setToolTip(why);
    }
    _fixed_reference_label->setText(reference ? QStringLiteral("Referencia del archivo: %1").arg(*reference) : QString());
    _fixed_reference_label->setToolTip(why);
    _fixed_reference_label->setVisible(reference.has_value());
}

QString TopBar::fixed_reference_text() const {
    // Tested by visibility, so a hidden label's leftover text is never reported.
    return _fixed_reference_label->isHidden() ? QString() : _fixed_reference_label->text();
}

void TopBar::add_reference_instruments() {
    // More entries than settings::INSTRUMENTS means the reference instruments were already
    // appended, so a second call adds nothing.
    if (_instrument_combo->count() > static_cast<int>(settings::INSTRUMENTS.size())) return;
    const QSignalBlocker quiet(_instrument_combo);  // adding entries chooses nothing
    for (const auto& instrument : settings::REFERENCE_INSTRUMENTS) {
        _instrument_combo->addItem(QString::fromUtf8(instrument.label),
                                   QVariant::fromValue(QPoint(instrument.bank, instrument.program)));
    }
}

void TopBar::show_soundfont_loading(const QString& file_name, double fraction) {
    // The fraction is clamped, then rounded: 0.456 gives 46, -0.2 gives 0, 1.3 gives 100.
    const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0));
    _show_soundfont_text(QStringLiteral("Cargando «%1»… %2 %").arg(file_name).arg(percent),
                         QStringLiteral("Mientras se lee el archivo sigue sonando el SoundFont anterior."));
}

void TopBar::show_intonation(const QString& text, const QString& tooltip) {
    _intonation_button->setText(text);
    _intonation_button->setToolTip(tooltip);
}

QString TopBar::intonation_text() const { return _intonation_button->text(); }

void TopBar::show_intonation_correction(bool correct) {
    const QSignalBlocker quiet(_correct_intonation_action);
    _correct_intonation_action->setChecked(correct);
}

void TopBar::show_soundfont(const QString& file_name) { _show_soundfont_text(file_name, QString()); }

void TopBar::show_no_soundfont(const QString& reason) { _show_soundfont_text(QStringLiteral("Sin SoundFont"), reason); }

void TopBar::_show_soundfont_text(const QString& text, const QString& tooltip) {
    // Cut in the middle to SOUNDFONT_LABEL_WIDTH pixels with the label's own font. The tooltip
    // then carries the whole text only when it was cut, followed by a blank line and `tooltip`
    // when both are present. A short name with no reason leaves no tooltip.
    const QString shown = _soundfont_label->fontMetrics().elidedText(text, Qt::ElideMiddle, SOUNDFONT_LABEL_WIDTH);
    _soundfont_label->setText(shown);
    QString tip = shown == text ? QString() : text;
    if (!tooltip.isEmpty()) tip = tip.isEmpty() ? tooltip : tip + QStringLiteral("\n\n") + tooltip;
    _soundfont_label->setToolTip(tip);
}

void TopBar::show_audio_status(const QString& text, const QString& detail) {
    _audio_status_label->setText(text);
    _audio_status_label->setToolTip(detail);
    // An empty text hides the label, which makes audio_status_text() return empty.
    _audio_status_label->setHidden(text.isEmpty());
}

QString TopBar::audio_status_text() const {
    return _audio_status_label->isHidden() ? QString() : _audio_status_label->text();
}

}  // namespace tonvela::gui
