#pragma once
// The comparison chart: every selected tuning system as one row on a one-octave
// axis in cents, one dot per degree placed by its deviation from the
// equal-tempered column of its pitch class. The mouse previews a dot's exact
// frequency, slides a continuous frequency in the glissando band above the
// rows, and picks the playing tuning with the circle beside each row. A row's
// tooltip explains its tuning, and over the name box names it in full first.
// GUI thread only.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tuning_engine/base.h"

class QPainter;

namespace tonvela::gui {

class TuningComparisonWidget : public QWidget {
    Q_OBJECT

public:
    // What the preview label shows: where (widget pixels), which frequency and
    // in which colour (the row's colour for a dot, slate for a glissando).
    struct Preview {
        QPointF point;
        double freq_hz = 0.0;
        QColor color;
    };

    // A visible tuning with its place in the registry list (which fixes its colour).
    struct VisibleTuning {
        int registry_position = 0;
        const tuning::TuningSystem* tuning = nullptr;
    };

    struct DotHit {
        const tuning::TuningSystem* tuning = nullptr;
        int degree = 0;  // 0-11 above the tonic (0 to N - 1 for a scale of N degrees)
        int row = 0;     // 0 = top visible row
    };

    // A note name of the header, over its equal-tempered column.
    struct HeaderLabel {
        QString name;       // spelled for the tonic's major key, as note_name_for_tonic does
        double x = 0.0;     // the column's centre
        bool bold = false;  // in the tonic's major scale: drawn bold and a point larger
    };

    // A row's tuning name as drawn in the box left of its axis.
    struct NameLabel {
        QRectF box;         // the text is right-aligned in it and clipped to it
        QFont font;         // the label font, shrunk by up to 1.5 points to fit
        // The display name; one that does not fit one line is broken into two
        // ("\n") at a space, and a line that still does not fit ends in "…".
        QString text;
        QString full_name;  // the display name, shown whole in the box's tooltip
    };

    // tunings: the registry list, in registry order, then any the user
    // loaded; the pointers must outlive the chart (or the next set_tunings).
    // Every tuning starts selected, with tonic C and no playing tuning.
    explicit TuningComparisonWidget(std::vector<const tuning::TuningSystem*> tunings, QWidget* parent = nullptr);
    explicit TuningComparisonWidget(const std::vector<const tuning::ChromaticTuning*>& tunings,
                                    QWidget* parent = nullptr);

    // Replaces the list of rows (a loaded tuning added or removed). A row's
    // colour follows its place in the list; the selection keeps the ids it had.
    void set_tunings(std::vector<const tuning::TuningSystem*> tunings);

    // --- Outside state --------------------------------------------------------
    // Rows to show; ids that name no tuning of the list are ignored, and rows
    // always follow registry order. Also adjusts the minimum height.
    void set_selected_ids(const std::set<std::string>& selected_ids);
    // Any integer: stored modulo 12, so the tonic's MIDI note may be passed.
    void set_base_pitch_class(int pitch_class);
    // The tonic's reference frequency in Hz (> 0), for previews and the band.
    void set_root_freq(double freq_hz);
    // Degrees of the playing tuning that are sounding (0-11 above the tonic
    // for the chromatic systems; a keyboard mapping's degrees of the held
    // keys for a tuning that brings one); lit on the playing row only.
    void set_active_degrees(const std::set<int>& degrees);
    // Draws the header and tooltips again in the current note naming.
    void refresh_note_names();
    // The tuning the keyboards play, or none; its selector circle is filled.
    void set_playing_tuning_id(const std::optional<std::string>& tuning_id);

    const std::set<std::string>& selected_ids() const { return _selected_ids; }
    int base_pitch_class() const { return _base_pitch_class; }
    double root_freq() const { return _root_freq_hz; }
    const std::set<int>& active_degrees() const { return _active_degrees; }
    const std::optional<std::string>& playing_tuning_id() const { return _playing_tuning_id; }
    // The dot being previewed (tuning id, degree), while its button is held.
    const std::optional<std::pair<std::string, int>>& pressed() const { return _pressed; }
    bool dragging_glissando() const { return _dragging_glissando; }
    const std::optional<Preview>& preview() const { return _preview; }

    // --- Geometry, in widget pixels; callable without painting ------------------
    // The selected tunings in registry order: row r shows element r.
    std::vector<VisibleTuning> visible_tunings() const;
    // Minimum height for the current selection: 106 for none or one row, 202
    // for four, 266 for six.
    void _update_min_height();
    // x of a point `cents` (0-1200) above C: 0 is the C column at x 156 and
    // 1200 the next C at width - 24. At width 900: x_for_cents(400, 900) == 396.
    static double x_for_cents(double cents, double width);
    // Inverse of x_for_cents, clamped to 0-1200 (0 when the axis has no width).
    static double cents_from_c_for_x(double x, double width);
    // x of the dot of `degree` (0-11 above the tonic): the column of its pitch
    // class shifted by its deviation from equal temperament. A scale of other
    // sizes or periods puts degree d at its own cents above the tonic. Either
    // is folded into the octave the axis shows, so no dot leaves it: tonic D,
    // the harmonic series' 7/4 (31 cents flat of C) sits left of the C at the
    // right end, not left of the axis over the row names. A tuning that fixes
    // its reference (a keyboard mapping) ignores the tonic: each degree sits
    // where the pitch its keys sound lies between C4 and C5 in equal
    // temperament with A4 = 440 Hz.
    double dot_x(const tuning::TuningSystem& tuning, int degree, double width) const;
    // The header of note names: element k is the name over the column of
    // pitch class k (C = 0) for the tonic on tonic_pitch_class (taken modulo
    // 12), its x at `width` the same as x_for_cents(100 * k, width). Tonic D
    // at width 900: element 6 is {"F#", 516, bold}, element 3 {"Eb", 336, not
    // bold}.
    static std::array<HeaderLabel, 12> header_labels(int tonic_pitch_class, double width);
    // The name of each visible row, top row first, fitted to its box (x 28 to
    // 144, 24 pixels high around the row's centre, 30 for a name on two
    // lines) in the widget's font.
    std::vector<NameLabel> name_labels() const;
    // Where the preview label goes for a text of `text_width` pixels in a font
    // of `line_height`: centred above the point, kept 2 pixels inside the
    // sides (the right side wins), and below the point when above would leave
    // the widget.
    static QRectF preview_label_rect(QPointF point, double text_width, double line_height, double width);

    // --- Hit tests and frequencies, on integer pixel positions ----------------------
    // The tuning of the row under y (x is ignored), or nullptr outside the rows.
    const tuning::TuningSystem* tuning_at(QPoint pos) const;
    // The dot a click at pos previews: of the row under pos (anywhere in its
    // height), the dot whose centre is at most 10 pixels from pos.x(),
    // exactly 10 included, and only the horizontal distance counts. The
    // closest one wins, the lower degree on equal distances; nullopt when no
    // dot is that close or pos is on no row. Tonic C, width 900, top row
    // equal temperament: x 386 to 406 hit its E at 396, 385 and 407 miss.
    std::optional<DotHit> hit_test(QPoint pos) const;
    // The band 32 <= y <= 62 (both edges), at any x.
    static bool is_in_glissando_band(QPoint pos);
    // The row's tuning when pos lies on the selector strip (x 4-24), else nullptr.
    const tuning::TuningSystem* selector_at(QPoint pos) const;
    // The degree's ratio to the tonic, as many octaves lower as its dot was
    // folded (one for a pitch class left of the tonic's column), so a row's
    // dots rise in pitch from left to right. Tonic D, just intonation: degree
    // 10 (the C) gives 0.9, degree 9 gives 5/3; the harmonic series' degree
    // 10 (7/4, drawn at the right end) gives 1.75. Not used for a tuning that
    // fixes its reference: see degree_freq.
    double effective_ratio(const tuning::TuningSystem& tuning, int degree) const;
    // The frequency in Hz that the dot of `degree` previews: the reference
    // frequency times effective_ratio, or for a tuning that fixes its
    // reference, what the key of that degree between C4 and C5 sounds under
    // its mapping (exactly; a degree no key plays gets the pitch the mapping
    // would give it there). 31-EDO mapped with A4 = 440 Hz on degree 0 and
    // C4 on degree 8 - 31: degree_freq(tuning, 8) == 440 * 2^(-23/31), 263.09.
    double degree_freq(const tuning::TuningSystem& tuning, int degree) const;
    // A dot's interval above the tonic, its nearest just ratio and the beats
    // the two predict with the tonic at the reference frequency (the dot's
    // tooltip): "C4–E4: 3.ª mayor, 400.0 c", then the ratio and the beats.
    QString degree_beats_text(const tuning::TuningSystem& tuning, int degree) const;
    // Frequency in Hz at x in the band: equal-tempered from the C at or below
    // the tonic (left end) to the C above it (right end).
    double freq_for_x(double x, double width) const;

signals:
    // Frequencies in Hz, always positive once set_root_freq has been called.
    void note_preview_on(double freq_hz);
    void note_preview_off();
    void glissando_started(double freq_hz);
    void glissando_changed(double freq_hz);
    void glissando_stopped();
    void tuning_selected(const QString& tuning_id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<int> _row_at(QPoint pos) const;
    // Where a degree of a tuning played from the tonic lands on the axis: its
    // cents above the axis' C folded into the octave shown, and by how many
    // octaves its pitch was lowered to get there (negative: raised).
    struct AxisPlace {
        double cents = 0.0;
        int octaves = 0;
    };
    AxisPlace _axis_place(const tuning::TuningSystem& tuning, int degree) const;
    // The row of the playing tuning among `visible`, if it is shown.
    std::optional<std::size_t> _playing_row(const std::vector<VisibleTuning>& visible) const;
    void _update_glissando(QPoint pos, bool first);
    QFont _label_font() const;
    // Everything beneath the sounding degrees but the background: header,
    // grid, band, caption, the glissando marker if asked for and shown,
    // guides and rows.
    void _paint_static_layers(QPainter& painter, bool with_glissando_marker) const;
    void _render_static_layers(qreal device_pixel_ratio);
    void _paint_sounding_degrees(QPainter& painter) const;
    void _draw_preview_label(QPainter& painter) const;

    std::vector<const tuning::TuningSystem*> _all_tunings;
    std::set<std::string> _selected_ids;
    int _base_pitch_class = 0;
    std::set<int> _active_degrees;
    std::optional<std::string> _playing_tuning_id;
    double _root_freq_hz = 0.0;
    std::optional<std::pair<std::string, int>> _pressed;
    bool _dragging_glissando = false;
    std::optional<Preview> _preview;
    // The button whose press started the sounding preview or glissando: only
    // its release ends it, and other buttons are ignored meanwhile.
    Qt::MouseButton _preview_button = Qt::NoButton;
    // The static layers, painted once per change of what they show (size,
    // selection, tonic, playing tuning, font, palette, pixel ratio) so that
    // a repaint after a note only blits them and draws the sounding degrees.
    QPixmap _static_layers;
    bool _static_layers_stale = true;
};

}  // namespace tonvela::gui
