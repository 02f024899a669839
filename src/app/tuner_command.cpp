/*
 * Runs the tuner without a window. It first resolves the requested input among the sound server's
 * sources. It then installs SIGINT and SIGTERM handlers that only set a flag, and polls a
 * TunerListener every TUNER_POLL_MS until the time runs out, a signal arrives or the listener
 * reports an error. Each reading whose sequence differs from the last one seen is matched to the
 * nearest key of the command's frequency table and written as a flushed CSV row. The listener is
 * stopped and destroyed in its own scope before the previous handlers are restored.
 */
#include "app/tuner_command.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cctype>
#include <string_view>
#include <thread>

#include "music_theory/notes.h"

namespace tonvela::app {

namespace {

// Set by SIGINT and SIGTERM while run_tuner runs.
volatile std::sig_atomic_t g_tuner_interrupted = 0;

// The handler only writes a volatile sig_atomic_t flag, which is all a signal handler may touch;
// the poll loop reads it.
void on_tuner_interrupt(int /*signal*/) { g_tuner_interrupted = 1; }

void append_fixed(std::string& text, double value, int decimals) {
    // Never "-0.00".
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;
    std::array<char, 64> buffer{};
    // to_chars ignores the locale, so the decimal point is always '.'.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    text.append(buffer.data(), result.ptr);
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

void say(std::FILE* stream, const std::string& line) {
    std::string text = "tonvela: " + line;
    // One line whatever the server's names carry.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::fputs((text + "\n").c_str(), stream);
    std::fflush(stream);
}

std::string source_list(const std::vector<audio_capture::InputSource>& sources) {
    if (sources.empty()) return "ninguna";
    std::string text;
    for (const audio_capture::InputSource& source : sources) {
        if (!text.empty()) text += ", ";
        text += source.id;
        // The description is appended only when it differs from the id, giving for example "mic
        // («Micrófono»)".
        if (source.name != source.id) text += " («" + source.name + "»)";
    }
    return text;
}

// The listener's error without the retry its thread would go on with: the
// command gives up instead.
std::string without_retry(const std::string& error) {
    const std::string_view suffix = audio_capture::TunerListener::RETRYING;
    // Only an error that ends with RETRYING is shortened; any other error is returned whole.
    if (error.size() >= suffix.size() && error.compare(error.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return error.substr(0, error.size() - suffix.size());
    }
    return error;
}

}  // namespace

std::optional<audio_capture::InputSource> find_input_source(const std::vector<audio_capture::InputSource>& sources,
                                                            const std::string& name) {
    // The passes are separate, so an id match later in the list wins over a description match
    // earlier in it.
    for (const auto& source : sources) {
        if (source.id == name) return source;
    }
    for (const auto& source : sources) {
        if (source.name == name) return source;
    }
    const std::string wanted = lowered(name);
    for (const auto& source : sources) {
        if (lowered(source.name) == wanted) return source;
    }
    return std::nullopt;
}

std::string tuner_csv_row(double time_s, double frequency_hz, const tuning::TunerTarget& target) {
    std::string row;
    append_fixed(row, time_s, 3);
    row += ',' + std::to_string(target.key) + ',' + music_theory::midi_to_name(target.key) + ',';
    append_fixed(row, frequency_hz, 3);
    row += ',';
    append_fixed(row, target.target_hz, 3);
    row += ',';
    append_fixed(row, target.cents, 2);
    return row;
}

int run_tuner(const TunerCommand& command, std::FILE* out, std::FILE* err) {
    std::string device;
    std::string described = "la entrada predeterminada";
    // With no input named, device stays empty and `described` keeps naming the default input for
    // error messages.
    if (!command.input.empty()) {
        std::vector<audio_capture::InputSource> sources;
        try {
            sources = audio_capture::list_input_sources();
        } catch (const audio_capture::CaptureError& e) {
            say(err, std::string("no se pudieron listar las entradas de sonido: ") + e.what());
            return 1;
        }
        const auto found = find_input_source(sources, command.input);
        if (!found) {
            say(err, "la entrada «" + command.input + "» no existe; disponibles: " + source_list(sources));
            return 2;
        }
        device = found->id;
        described = "la entrada «" + found->name + "»";
    }

    // The flag is reset before the handlers go in, so a signal from an earlier run cannot end this
    // one at once.
    g_tuner_interrupted = 0;
    const auto previous_int = std::signal(SIGINT, on_tuner_interrupt);
    const auto previous_term = std::signal(SIGTERM, on_tuner_interrupt);
    // The header is written and flushed before listening starts, so it appears even when nothing
    // is ever heard.
    std::fputs(TUNER_CSV_HEADER, out);
    std::fputc('\n', out);
    std::fflush(out);

    int status = 0;
    {
        audio_capture::TunerListener listener;
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        listener.start(device);
        // command.seconds is converted to the clock's ticks; for example, 0.1 becomes 100 ms after
        // start.
        const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(command.seconds));
        std::uint64_t shown = 0;
        while (true) {
            if (g_tuner_interrupted != 0) {
                // 130 follows the shell convention of 128 plus SIGINT's number, and SIGTERM gets
                // it too.
                status = 130;
                break;
            }
            const auto now = Clock::now();
            if (now >= end) break;
            // The sleep never passes the end: a 0.12 s run sleeps 50, 50 and then 20 ms.
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(TUNER_POLL_MS), end - now));
            const audio_capture::TunerListener::State state = listener.state();
            // An error is checked before any reading and ends the loop, so no row follows it.
            if (!state.error.empty()) {
                say(err, "no se pudo escuchar " + described + ": " + without_retry(state.error));
                status = 1;
                break;
            }
            // A row for each new analysis that found a pitch, none for the same one twice.
            if (state.reading && state.sequence != shown) {
                // When nearest_key gives no value, the reading is dropped without a row.
                if (const auto target = tuning::nearest_key(command.key_frequencies, state.reading->frequency_hz)) {
                    // Time is measured when the row is written, not when the analysis ran.
                    const std::chrono::duration<double> elapsed = Clock::now() - start;
                    const std::string row = tuner_csv_row(elapsed.count(), state.reading->frequency_hz, *target) + "\n";
                    std::fputs(row.c_str(), out);
                    std::fflush(out);
                }
            }
            // The sequence is recorded even when no row was written, so the same analysis is not
            // tried again on the next poll.
            shown = state.sequence;
        }
        listener.stop();
    }
    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);
    return status;
}

}  // namespace tonvela::app
