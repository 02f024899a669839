/*
 * Maps each SmfErrorKind to a Spanish sentence for the user. Kinds that concern the whole file
 * (cannot open, too large, not an SMF) return at once with no offset. The others build a reason
 * and append the byte offset where the reader stopped. A kind with no case here leaves the reason
 * empty and falls back to the exception's English what() text.
 */
#include "midi_playback/smf_error_text.h"

namespace tonvela::midi_playback {

// The byte offset is kept for whoever has to look at the file.
QString describe_midi_error(const SmfError& error) {
    QString reason;
    switch (error.kind()) {
        // These three return without the offset, which the reader sets to 0 or to its size limit
        // for them.
        case SmfErrorKind::cannot_open: return QStringLiteral("no se puede leer el archivo.");
        case SmfErrorKind::too_large: return QStringLiteral("el archivo es demasiado grande (más de 64 MiB).");
        case SmfErrorKind::not_smf: return QStringLiteral("no es un archivo MIDI estándar (no empieza por «MThd»).");
        case SmfErrorKind::truncated: reason = QStringLiteral("el archivo está cortado"); break;
        case SmfErrorKind::chunk_past_end: reason = QStringLiteral("un bloque dice ser más largo que el archivo"); break;
        case SmfErrorKind::bad_header: reason = QStringLiteral("la cabecera MIDI no es válida"); break;
        case SmfErrorKind::unsupported_format: reason = QStringLiteral("formato MIDI no admitido (solo 0, 1 y 2)"); break;
        case SmfErrorKind::bad_division: reason = QStringLiteral("la división de tiempo de la cabecera no es válida"); break;
        case SmfErrorKind::missing_track: reason = QStringLiteral("faltan pistas que la cabecera anuncia"); break;
        case SmfErrorKind::event_past_chunk_end: reason = QStringLiteral("un evento se sale de su pista"); break;
        case SmfErrorKind::bad_vlq: reason = QStringLiteral("una cantidad de longitud variable es demasiado larga"); break;
        case SmfErrorKind::running_status_without_status: reason = QStringLiteral("hay datos sin byte de estado"); break;
        case SmfErrorKind::bad_status: reason = QStringLiteral("hay un byte de estado no válido"); break;
        case SmfErrorKind::bad_data_byte: reason = QStringLiteral("hay un byte de datos no válido"); break;
        case SmfErrorKind::bad_tempo: reason = QStringLiteral("un evento de tempo no tiene 3 bytes"); break;
        case SmfErrorKind::too_many_events: reason = QStringLiteral("el archivo tiene demasiados eventos"); break;
    }
    // Reached only for a kind with no case above.
    if (reason.isEmpty()) reason = QString::fromStdString(error.what());
    // The offset is cast because QString::arg takes qulonglong; a truncated error at offset 14
    // reads "el archivo está cortado (byte 14)."
    return reason + QStringLiteral(" (byte %1).").arg(static_cast<qulonglong>(error.offset()));
}

}  // namespace tonvela::midi_playback
