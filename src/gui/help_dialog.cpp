/*
 * Builds the help dialog that explains each tuning system: a list of systems on the left and a
 * read-only text pane on the right. Selecting a row runs _show_description, which joins up to
 * three paragraphs: the system's own description; then either a fifths paragraph (twelve notes to
 * the octave) or a scale-size paragraph; and, for a loaded Scala system, a mapping paragraph. The
 * fifths paragraph splits the measured fifths into wolves and the rest, then picks one of five
 * sentence shapes by how many wolves there are. The shorter constructors delegate to the full one,
 * on tonic key 60 at settings::DEFAULT_ROOT_FREQ.
 */
#include "gui/help_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStringList>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"
#include "scala/scala_tuning_system.h"
#include "tuning_engine/fifths.h"

namespace tonvela::gui {

namespace {

using tuning::KeyFifth;

// On a twelve-key octave a fifth spans seven keys, so a fifth's upper key is always low_key + 7.
constexpr int FIFTH_KEYS = 7;
// The tonic the window starts on, C4, for callers that give none.
constexpr int START_TONIC_NOTE = 60;
// More wolves than this are summed up rather than listed one by one.
constexpr std::size_t LISTED_WOLVES = 3;
// Quoted wherever a fifth is compared with 3/2.
const QString PURE_FIFTH = QStringLiteral("una quinta pura (3/2, 702.0 c)");

// QString::number ignores the locale, so the decimal point stays a point: 701.955 gives "702.0 c".
QString cents_text(double cents) { return QString::number(cents, 'f', 1) + QStringLiteral(" c"); }

// Pitch class names as the rest of the window writes them for this tonic.
QString note_name(int key, int tonic_pitch_class) {
    return QString::fromStdString(music_theory::note_name_for_tonic(key, tonic_pitch_class));
}

// The spelled name followed by the key's MIDI number in parentheses.
QString key_name(int key, int tonic_pitch_class) {
    return QStringLiteral("%1 (MIDI %2)")
        .arg(QString::fromStdString(music_theory::midi_to_name_for_tonic(key, tonic_pitch_class)))
        .arg(key);
}

// The lower key's name, an en dash, then the name of the key seven above it.
QString fifth_name(const KeyFifth& fifth, int tonic_pitch_class) {
    return note_name(fifth.low_key, tonic_pitch_class) + QStringLiteral("–") +
           note_name(fifth.low_key + FIFTH_KEYS, tonic_pitch_class);
}

// The note a pure fifth above a written name: one step up the line of fifths
// (F C G D A E B, then the same with a sharp, ...). "F#" gives "C#", "Bb" "F".
QString fifth_above(const QString& name) {
    // Index in this string is the letter's place on the line of fifths, from F at 0 to B at 6.
    static constexpr std::string_view LETTERS = "FCGDAEB";
    const auto letter = LETTERS.find(static_cast<char>(name.at(0).toLatin1()));
    // A name that does not start with one of these letters is returned unchanged.
    if (letter == std::string_view::npos) return name;
    // Each '#' moves seven places up the line and each 'b' seven places down. The count is
    // case-sensitive, so the letter B is never counted as a flat.
    const int accidentals = static_cast<int>(name.count(QLatin1Char('#'))) - static_cast<int>(name.count(QLatin1Char('b')));
    // Trace for "Bb": B is 6, one flat gives -7, plus one step makes 0. floor_div gives 0
    // accidentals and floor_mod gives F. For "B": 6 + 1 = 7, so one sharp on F, giving "F#".
    const int place = static_cast<int>(letter) + 7 * accidentals + 1;
    const int shift = music_theory::floor_div(place, 7);
    QString above(QLatin1Char(LETTERS[static_cast<std::size_t>(music_theory::floor_mod(place, 7))]));
    above += QString(std::abs(shift), shift > 0 ? QLatin1Char('#') : QLatin1Char('b'));
    return above;
}

// How a fifth compares with 3/2, agreeing with one fifth or several:
// "35.7 c más ancha", "5.9 c más estrechas", "pura".
QString against_pure(double deviation, bool plural) {
    const QString s = plural ? QStringLiteral("s") : QString();
    // The "s" goes on the end of the whole phrase, turning "pura" into "puras" and "más ancha"
    // into "más anchas".
    if (std::abs(deviation) < tuning::SAME_SIZE_CENTS) return QStringLiteral("pura") + s;
    return cents_text(std::abs(deviation)) + (deviation > 0 ? QStringLiteral(" más ancha") : QStringLiteral(" más estrecha")) + s;
}

// "C–G, G–D, D–A", or with `last` before the last name, "C–G, G–D y D–A".
QString names_of(const std::vector<KeyFifth>& fifths, int tonic_pitch_class, const QString& last = QStringLiteral(", ")) {
    // Empty input gives an empty string and one fifth gives just its name. Only the joint before
    // the last name uses `last`.
    QStringList names;
    for (const KeyFifth& fifth : fifths) names << fifth_name(fifth, tonic_pitch_class);
    const QString final_name = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? final_name : names.join(QStringLiteral(", ")) + last + final_name;
}

// "Las otras 11 miden 696.6 c." / "... miden entre 696.1 y 702.0 c." /
// "... son puras (702.0 c)."
QString others_sentence(const std::vector<KeyFifth>& others) {
    // With no other fifths, the empty string leaves the wolf sentence as it is.
    if (others.empty()) return {};
    // Each extremes list puts the extreme size first; ties share that size.
    const double narrowest = tuning::narrowest_fifths(others).front().cents;
    const double widest = tuning::widest_fifths(others).front().cents;
    const bool one = others.size() == 1;
    // Starts with a space because it is appended right after a sentence's period.
    const QString subject = one ? QStringLiteral(" La otra") : QStringLiteral(" Las otras %1").arg(others.size());
    // Every other fifth is within SAME_SIZE_CENTS of the others and of a pure fifth, so they are
    // reported as pure.
    if (widest - narrowest <= tuning::SAME_SIZE_CENTS &&
        std::abs(widest - tuning::PURE_FIFTH_CENTS) < tuning::SAME_SIZE_CENTS) {
        return subject + (one ? QStringLiteral(" es pura (%1).") : QStringLiteral(" son puras (%1).")).arg(cents_text(widest));
    }
    // Fifths of one size show that single size. Otherwise a range shows, with the unit only after
    // the upper bound: "entre 696.1 y 702.0 c".
    const QString sizes = widest - narrowest <= tuning::SAME_SIZE_CENTS
                              ? cents_text(widest)
                              : QStringLiteral("entre %1 y %2").arg(QString::number(narrowest, 'f', 1), cents_text(widest));
    return subject + (one ? QStringLiteral(" mide %1.") : QStringLiteral(" miden %1.")).arg(sizes);
}

// "Las más estrechas (696.1 c, 5.9 c más estrechas que una pura): C–G, G–D."
QString extreme_sentence(const std::vector<KeyFifth>& fifths, const QString& singular, const QString& plural,
                         int tonic_pitch_class) {
    const bool several = fifths.size() > 1;
    // The fifths passed in tie in size, so the first one's deviation stands for all of them.
    const double deviation = fifths.front().deviation_from_pure();
    QString comparison = against_pure(deviation, several);
    // "que una pura" is added only to a deviation; a pure fifth reads just "pura" or "puras".
    if (std::abs(deviation) >= tuning::SAME_SIZE_CENTS) comparison += QStringLiteral(" que una pura");
    return QStringLiteral("%1 (%2, %3): %4.")
        .arg(several ? plural : singular, cents_text(fifths.front().cents), comparison,
             names_of(fifths, tonic_pitch_class));
}

QString fifths_paragraph(const tuning::TuningSystem& system, int tonic_note, double reference_hz, bool mapped) {
    const std::vector<KeyFifth> fifths = tuning::key_fifths(system, tonic_note, reference_hz);
    // No fifths gives an empty paragraph, which _show_description drops.
    if (fifths.empty()) return {};
    const int tonic = music_theory::pitch_class(tonic_note);
    // A keyboard mapping fixes every key, whatever tonic the window has.
    const QString where =
        mapped ? QStringLiteral("Con su mapa de teclado") : QStringLiteral("Con tónica %1").arg(note_name(tonic, tonic));
    // Wolves and others are complementary sets, both built with the same is_wolf_fifth test on
    // cents.
    const std::vector<KeyFifth> wolves = tuning::wolf_fifths(fifths);
    std::vector<KeyFifth> others;
    std::copy_if(fifths.begin(), fifths.end(), std::back_inserter(others),
                 [](const KeyFifth& fifth) { return !tuning::is_wolf_fifth(fifth.cents); });

    QString text;
    // A single wolf gets its own sentence with its lower and upper key names.
    if (wolves.size() == 1) {
        const KeyFifth& wolf = wolves.front();
        const QString low = note_name(wolf.low_key, tonic);
        const QString high = note_name(wolf.low_key + FIFTH_KEYS, tonic);
        text = QStringLiteral("%1, la quinta del lobo está entre %2 y %3: mide %4, %5 que %6")
                   .arg(where, low, high, cents_text(wolf.cents), against_pure(wolf.deviation_from_pure(), false),
                        PURE_FIFTH);
        // Where the keys are spelled as the chain of fifths is built, the
        // wolf is the seam where the chain fails to close: its upper key holds
        // the enharmonic of the fifth above its lower one.
        if (const QString pure = fifth_above(low); pure != high) {
            // Example: the wolf G#–Eb. fifth_above("G#") is "D#", which differs from "Eb", so the
            // sentence says the key is tuned as Eb and not as D#.
            text += QStringLiteral(", porque la tecla una quinta arriba de %1 está afinada como %2 y no como %3")
                        .arg(low, high, pure);
        }
        // others_sentence supplies its own leading space.
        text += QLatin1Char('.') + others_sentence(others);
    } else if (!wolves.empty() && wolves.size() <= LISTED_WOLVES) {
        QStringList listed;
        for (const KeyFifth& wolf : wolves) {
            listed << QStringLiteral("%1, %2 (%3)")
                          .arg(fifth_name(wolf, tonic), cents_text(wolf.cents),
                               against_pure(wolf.deviation_from_pure(), false));
        }
        // Each single-argument arg fills the lowest remaining %n, so `where` fills %1 and the
        // count fills %2 before the multi-argument call fills %3 to %5.
        text = QStringLiteral("%1 hay %2 quintas del lobo, a más de %3 de %4: %5.")
                   .arg(where)
                   .arg(wolves.size())
                   .arg(cents_text(tuning::WOLF_FIFTH_TOLERANCE_CENTS), PURE_FIFTH, listed.join(QStringLiteral("; "))) +
               others_sentence(others);
    } else if (!wolves.empty()) {
        const KeyFifth narrowest = tuning::narrowest_fifths(wolves).front();
        const KeyFifth widest = tuning::widest_fifths(wolves).front();
        text = QStringLiteral("%1, %2 de las %3 quintas son quintas del lobo, a más de %4 de %5: van de %6 (%7) a %8 (%9).")
                   .arg(where)
                   .arg(wolves.size())
                   .arg(fifths.size())
                   .arg(cents_text(tuning::WOLF_FIFTH_TOLERANCE_CENTS), PURE_FIFTH, cents_text(narrowest.cents),
                        fifth_name(narrowest, tonic), cents_text(widest.cents), fifth_name(widest, tonic));
        if (others.size() == 1) {
            text += QStringLiteral(" Solo %1 (%2) se acerca a una pura.")
                        .arg(fifth_name(others.front(), tonic), cents_text(others.front().cents));
        } else if (!others.empty()) {
            text += QStringLiteral(" Solo %1 se acercan a una pura.").arg(names_of(others, tonic, QStringLiteral(" y ")));
        }
    } else if (tuning::widest_fifths(fifths).size() == fifths.size()) {
        const double deviation = fifths.front().deviation_from_pure();
        text = QStringLiteral("%1, las %2 quintas miden %3").arg(where).arg(fifths.size()).arg(cents_text(fifths.front().cents));
        text += std::abs(deviation) < tuning::SAME_SIZE_CENTS
                    ? QStringLiteral(" y son puras: no hay quinta del lobo.")
                    : QStringLiteral(", %1 que %2: no hay quinta del lobo.").arg(against_pure(deviation, true), PURE_FIFTH);
    } else {
        text = QStringLiteral("%1 no hay quinta del lobo: ninguna quinta se aparta más de %2 de %3. ")
                   .arg(where, cents_text(tuning::WOLF_FIFTH_TOLERANCE_CENTS), PURE_FIFTH) +
               extreme_sentence(tuning::widest_fifths(fifths), QStringLiteral("La más ancha"),
                                QStringLiteral("Las más anchas"), tonic) +
               QLatin1Char(' ') +
               extreme_sentence(tuning::narrowest_fifths(fifths), QStringLiteral("La más estrecha"),
                                QStringLiteral("Las más estrechas"), tonic);
    }
    // key_fifths can return fewer than twelve fifths; the paragraph then says how many sound.
    if (fifths.size() < 12) text += QStringLiteral(" Suenan solo %1 de las 12 quintas.").arg(fifths.size());
    return text;
}

// A scale that is not twelve notes to the octave has no keyboard fifths to
// compare: seven keys up is some other interval.
QString scale_size_paragraph(const tuning::TuningSystem& system) {
    const double period = system.period_cents();
    QString text = QStringLiteral("Es una escala de %1 notas por período, y su período mide %2")
                       .arg(system.degree_cents().size())
                       .arg(cents_text(period));
    // The tolerance absorbs floating-point error in a period meant to be exactly 1200 cents.
    if (std::abs(period - 1200.0) < 1e-6) text += QStringLiteral(" (la octava)");
    text += QStringLiteral(": siete teclas más arriba no hay una quinta como en un teclado de doce notas, así que no "
                           "tiene quintas que comparar.");
    return text;
}

QString mapping_paragraph(const scala::ScalaTuningSystem& system, int tonic_note, double reference_hz) {
    const int tonic = music_theory::pitch_class(tonic_note);
    const auto& mapping = system.scala().mapping;
    // Without a mapping, the window's tonic and reference frequency place degree 1/1. That is why
    // both are quoted here.
    if (!mapping) {
        return QStringLiteral("No trae mapa de teclado: la tónica de la ventana, %1, suena el primer grado (1/1) a la "
                              "frecuencia de referencia, %2 Hz, y cada tecla hacia arriba sube un grado de la escala.")
            .arg(key_name(tonic_note, tonic), QString::number(reference_hz, 'f', 3));
    }
    const auto keys = system.key_frequencies(tonic_note, reference_hz);
    int sounding = 0;
    int lowest = -1;
    int highest = -1;
    // A key with a frequency of zero or less counts as silent. lowest and highest end as the
    // outermost sounding keys and stay -1 when none sound; that case takes the branch that names
    // no keys.
    for (int key = 0; key < tuning::NUM_MIDI_KEYS; ++key) {
        if (keys[static_cast<std::size_t>(key)] <= 0.0) continue;
        ++sounding;
        if (lowest < 0) lowest = key;
        highest = key;
    }
    QString text = QStringLiteral("Su mapa de teclado, «%1», fija la afinación: la tecla %2 suena a %3 Hz, sean cuales "
                                  "sean la tónica y la frecuencia de referencia de la ventana.")
                       .arg(QString::fromStdString(system.scala().kbm_path.filename().string()),
                            key_name(mapping->reference_note, tonic),
                            QString::number(mapping->reference_freq, 'f', 3));
    // A map size of zero means a linear mapping, one scale degree per key; otherwise degrees
    // repeat in groups of map_size keys.
    text += mapping->map_size == 0
                ? QStringLiteral(" Cada tecla sube un grado de la escala desde %1").arg(key_name(mapping->middle_note, tonic))
                : QStringLiteral(" Reparte los grados en grupos de %1 teclas a partir de %2")
                      .arg(mapping->map_size)
                      .arg(key_name(mapping->middle_note, tonic));
    if (sounding == tuning::NUM_MIDI_KEYS) {
        text += QStringLiteral(", y suenan las 128 teclas.");
    } else if (sounding == 0) {
        text += QStringLiteral(", pero no suena ninguna tecla.");
    } else {
        text += QStringLiteral(", y suenan %1 de las 128 teclas, de %2 a %3.")
                    .arg(sounding)
                    .arg(key_name(lowest, tonic), key_name(highest, tonic));
    }
    return text;
}

}  // namespace

TuningLogicHelpDialog::TuningLogicHelpDialog(std::vector<const tuning::TuningSystem*> tunings, int tonic_note,
                                             double reference_hz, QWidget* parent)
    : QDialog(parent), _tunings(std::move(tunings)), _tonic_note(tonic_note), _reference_hz(reference_hz) {
    setWindowTitle(QStringLiteral("Cómo se construye cada afinación"));
    // The stretch factors 1 and 2 below give the text two thirds of the width.
    resize(560, 360);

    // Items are added in order, so row i names _tunings[i], the index _show_description relies on.
    _list = new QListWidget(this);
    for (const tuning::TuningSystem* system : _tunings) {
        _list->addItem(QString::fromStdString(system->display_name()));
    }
    _text = new QTextEdit(this);
    _text->setReadOnly(true);

    auto* list_column = new QVBoxLayout;
    list_column->addWidget(_list);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(list_column, 1);
    layout->addWidget(_text, 2);

    // Connected before the first selection, so the first description is
    // already showing when the dialog appears.
    connect(_list, &QListWidget::currentRowChanged, this, &TuningLogicHelpDialog::_show_description);
    // The list starts with no current row, so this makes currentRowChanged fire with 0. An empty
    // list keeps the text pane empty.
    if (!_tunings.empty()) _list->setCurrentRow(0);
}

// Uses tonic key 60 at the default root frequency from the settings.
TuningLogicHelpDialog::TuningLogicHelpDialog(std::vector<const tuning::TuningSystem*> tunings, QWidget* parent)
    : TuningLogicHelpDialog(std::move(tunings), START_TONIC_NOTE, settings::DEFAULT_ROOT_FREQ,
                            parent) {}

// The iterator-range constructor converts each ChromaticTuning pointer to its TuningSystem base.
TuningLogicHelpDialog::TuningLogicHelpDialog(const std::vector<const tuning::ChromaticTuning*>& tunings,
                                             QWidget* parent)
    : TuningLogicHelpDialog(std::vector<const tuning::TuningSystem*>(tunings.begin(), tunings.end()), parent) {}

void TuningLogicHelpDialog::_show_description(int row) {
    // Qt reports -1 when the list loses its current row, so the check covers that as well as an
    // index past the end.
    if (row < 0 || static_cast<std::size_t>(row) >= _tunings.size()) {
        _text->clear();
        return;
    }
    const tuning::TuningSystem& system = *_tunings[static_cast<std::size_t>(row)];
    const std::string& description = system.description();
    QStringList paragraphs{description.empty() ? QStringLiteral("(Sin descripción todavía.)")
                                               : QString::fromStdString(description)};
    // Only Scala-loaded systems have a keyboard mapping paragraph.
    const auto* loaded = dynamic_cast<const scala::ScalaTuningSystem*>(&system);
    // A system with a fixed reference ignores the window's tonic, which changes the opening words
    // of the fifths paragraph.
    const bool mapped = system.fixed_reference().has_value();
    if (system.is_twelve_tone_octave()) {
        paragraphs << fifths_paragraph(system, _tonic_note, _reference_hz, mapped);
    } else {
        paragraphs << scale_size_paragraph(system);
    }
    if (loaded != nullptr) paragraphs << mapping_paragraph(*loaded, _tonic_note, _reference_hz);
    // Drops the empty paragraphs left by the helpers, so no blank gaps appear between those that
    // remain.
    paragraphs.removeAll(QString());
    // Plain text: the descriptions write ratios like 2**(1/12) and quote names,
    // which must show literally.
    _text->setPlainText(paragraphs.join(QStringLiteral("\n\n")));
}

}  // namespace tonvela::gui
