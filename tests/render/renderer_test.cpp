#include "render/renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "render/file_names.h"
#include "render/test_files.h"
#include "synth_engine/pitch_measure.h"
#include "tuning_engine/registry.h"

namespace tonvela::render::test {
namespace {

using namespace std::chrono_literals;

const fs::path SINE_SF2 = TONVELA_TEST_SINE_SF2;
const SoundSource SINE{SINE_SF2, 0, 0, std::nullopt};
constexpr int TONIC = 60;
const double REFERENCE = 261.6255653006;  // C4 in equal temperament
// The engine keeps every key within half a cent (whole-cent steps); the
// estimator adds far less than this on a clean sine.
constexpr double HALF_CENT = 0.5 + 0.005;
// FluidSynth's reverb keeps a constant offset of about 1e-8 in its lines
// against denormals, so silence is that value rather than zero; a voice's first
// sample (its sine starts at phase 0 under an attack from 0) departs from it by
// a few times 1e-8.
constexpr float DEPARTURE = 2e-8F;

// C4, E4, C5, each 0.7 s with 0.3 s of rest before it. The starts are not on
// 64-frame blocks: 0.3 s is frame 13230, 18 before block 207; 1.3078125 s is
// frame 57675, 11 after block 901; 2.3 s is frame 101430, 10 before block 1585.
const std::vector<TimedNote> PIECE = {{0.3, 1.0, 60}, {1.3078125, 2.0, 64}, {2.3, 3.0, 72}};

tuning::FrequencyTable frequencies_of(const char* id) {
    return tuning::get_tuning(id).key_frequencies(TONIC, REFERENCE);
}

RenderJob job(const char* id, const fs::path& output) { return {frequencies_of(id), id, output}; }

fs::path write_piece(const ScratchFolder& folder, const std::vector<TimedNote>& notes = PIECE) {
    const fs::path midi = folder.path() / "pieza.mid";
    write_midi(midi, notes);
    return midi;
}

std::size_t block_nearest(double seconds) {
    return static_cast<std::size_t>(std::llround(seconds * 44100.0 / 64.0)) * 64;
}

// The first sample after `from` that departs from the silence at `from`.
std::size_t onset(const std::vector<float>& samples, std::size_t from) {
    const float silence = samples.at(from);
    while (from < samples.size() && std::fabs(samples[from] - silence) <= DEPARTURE) ++from;
    return from;
}

// The peak of each 64-frame block of both channels from frame `from` (a
// block start) on: the renderer's own unit for the tail's silence.
std::vector<float> block_peaks(const Audio& audio, std::size_t from) {
    std::vector<float> peaks;
    for (std::size_t block = from; block + 64 <= audio.left.size(); block += 64) {
        float peak = 0.0F;
        for (std::size_t i = block; i < block + 64; ++i) peak = std::max({peak, std::fabs(audio.left[i]), std::fabs(audio.right[i])});
        peaks.push_back(peak);
    }
    return peaks;
}

// A performance made by hand, rendered alone with render_file.
Audio render_performance(const Performance& performance, const RenderJob& render_job) {
    RenderProgress progress;
    const RenderResult result = render_file(performance, SINE, AudioFormat::wav_float, render_job, {}, progress);
    EXPECT_EQ(result.status, RenderStatus::written) << result.error;
    EXPECT_EQ(progress.done.load(), frame_budget(performance));
    return read_audio(result.output);
}

// -90 dBFS, and 50 ms and 10 s in whole blocks (2205 / 64 -> 35 blocks,
// 441000 / 64 -> 6891 blocks, rounded up).
const float QUIET_PEAK = static_cast<float>(std::pow(10.0, -90.0 / 20.0));
constexpr std::size_t QUIET_BLOCKS = 35;
constexpr std::size_t CAP_FRAMES = 6891 * 64;

std::vector<RenderResult> render_batch(const fs::path& midi, std::vector<RenderJob> jobs,
                                       AudioFormat format = AudioFormat::wav_float, SoundSource source = SINE) {
    RenderBatch batch(read_performance(midi), std::move(source), format, std::move(jobs));
    batch.wait();
    EXPECT_TRUE(batch.finished());
    EXPECT_EQ(batch.progress().done.load(), batch.progress().total.load());
    return batch.results();
}

TEST(Renderer, EachNoteSoundsAtItsTuningsFrequencyFromTheBlockNearestItsOnset) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder);
    const auto results = render_batch(midi, {job("equal", folder.path() / "igual.wav"), job("just_5limit", folder.path() / "justa.wav")});
    for (const RenderResult& result : results) {
        SCOPED_TRACE(result.output);
        ASSERT_EQ(result.status, RenderStatus::written) << result.error;
        const tuning::FrequencyTable freqs = frequencies_of(result.output.stem() == "igual" ? "equal" : "just_5limit");
        const Audio audio = read_audio(result.output);
        ASSERT_EQ(audio.rate, 44100);
        for (const TimedNote& note : PIECE) {
            SCOPED_TRACE(note.note);
            const std::size_t block = block_nearest(note.start);
            // Sound from the block start on: its first sample is the sine's zero.
            const std::size_t heard = onset(audio.left, block - 1000);
            EXPECT_GE(heard, block);
            EXPECT_LE(heard, block + 1) << "exact frame " << std::llround(note.start * 44100.0);
            const auto tone = std::span<const float>(audio.left).subspan(block + 2048, 16384);
            const auto fit = synth::test::measure_pitch(tone);
            ASSERT_TRUE(fit.has_value());
            EXPECT_LE(std::abs(synth::test::cents_between(fit->frequency_hz, freqs[static_cast<std::size_t>(note.note)])),
                      HALF_CENT);
        }
    }
}

TEST(Renderer, AnInstrumentsMeasuredIntonationIsCorrectedAsInTheWindow) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder);
    // As if every key of the sine sounded 7.3 cents sharp: each is sent that much lower.
    SoundSource source = SINE;
    source.intonation.emplace();
    source.intonation->pitched = true;
    for (auto& key : source.intonation->keys) key = {true, 7.3, 0.0};
    const auto results = render_batch(midi, {job("equal", folder.path() / "igual.wav")}, AudioFormat::wav_float, source);
    ASSERT_EQ(results.front().status, RenderStatus::written) << results.front().error;
    const tuning::FrequencyTable freqs = frequencies_of("equal");
    const Audio audio = read_audio(results.front().output);
    for (const TimedNote& note : PIECE) {
        SCOPED_TRACE(note.note);
        const auto tone = std::span<const float>(audio.left).subspan(block_nearest(note.start) + 2048, 16384);
        const auto fit = synth::test::measure_pitch(tone);
        ASSERT_TRUE(fit.has_value());
        EXPECT_NEAR(synth::test::cents_between(fit->frequency_hz, freqs[static_cast<std::size_t>(note.note)]), -7.3, HALF_CENT);
    }
}

TEST(Renderer, WhatAKilledRunLeftHalfWrittenIsRemovedByTheNextRunIntoThatFolder) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder);
    // A process that has ended, whose pid nothing holds now.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const fs::path abandoned = folder.path() / (".tonvela-" + std::to_string(child) + "-0.part");
    const fs::path running = folder.path() / (".tonvela-" + std::to_string(::getppid()) + "-0.part");
    const fs::path unrelated = folder.path() / ".tonvela-notas.part";
    for (const fs::path& file : {abandoned, running, unrelated}) std::ofstream(file) << "half a file";

    const auto results = render_batch(midi, {job("equal", folder.path() / "igual.wav")});
    ASSERT_EQ(results.front().status, RenderStatus::written) << results.front().error;
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(running)) << "a running process's file";
    EXPECT_TRUE(fs::exists(unrelated)) << "a name that is not ours";
}

TEST(Renderer, FilesOfTwoTuningsAreIdenticalWhereTheyAgreeAndDifferWhereTheyDiffer) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder);
    const auto results = render_batch(midi, {job("equal", folder.path() / "igual.wav"), job("just_5limit", folder.path() / "justa.wav")});
    ASSERT_EQ(results[0].status, RenderStatus::written) << results[0].error;
    ASSERT_EQ(results[1].status, RenderStatus::written) << results[1].error;
    const Audio equal = read_audio(results[0].output);
    const Audio just = read_audio(results[1].output);
    ASSERT_GT(equal.left.size(), block_nearest(3.0));
    auto same = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (equal.left[i] != just.left[i] || equal.right[i] != just.right[i]) return false;
        }
        return true;
    };
    // C4 and C5, the tonic and its octave, sound alike to the sample; E4 is
    // a 5/4 third in just intonation, 13.7 cents below the tempered one.
    EXPECT_TRUE(same(0, block_nearest(1.3078125)));
    EXPECT_FALSE(same(block_nearest(1.3078125), block_nearest(2.0)));
    EXPECT_TRUE(same(block_nearest(2.3), block_nearest(3.0)));
}

TEST(Renderer, KeysTheTuningLeavesSilentAreNotPlayed) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder);
    RenderJob silent_e = job("equal", folder.path() / "sin_mi.wav");
    silent_e.key_frequencies[64] = 0.0;
    const auto results = render_batch(midi, {silent_e});
    ASSERT_EQ(results[0].status, RenderStatus::written) << results[0].error;
    const Audio audio = read_audio(results[0].output);
    EXPECT_EQ(onset(audio.left, block_nearest(1.2)), block_nearest(2.3) + 1);
}

TEST(Renderer, WritesEachFormatAtFortyFourPointOneKilohertzStereo) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder, {{0.0, 0.5, 69}});
    struct Case {
        AudioFormat format;
        const char* name;
        int sndfile_format;
    };
    const Case cases[] = {
        {AudioFormat::wav_float, "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {AudioFormat::wav24, "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {AudioFormat::flac24, "c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    Audio reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto results = render_batch(midi, {job("equal", folder.path() / c.name)}, c.format);
        ASSERT_EQ(results[0].status, RenderStatus::written) << results[0].error;
        const Audio audio = read_audio(results[0].output);
        EXPECT_EQ(audio.rate, 44100);
        EXPECT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.format, c.sndfile_format);
        if (c.format == AudioFormat::wav_float) {
            reference = audio;
            // The file goes on after the last note-off until the release has
            // died away, then ends with 50 ms below -90 dBFS, well inside the
            // ten-second bound.
            EXPECT_GT(audio.left.size(), block_nearest(0.5) + 2205);
            EXPECT_LT(audio.left.size(), 44100U * 2);
            const auto last = std::span<const float>(audio.left).last(2205);
            EXPECT_LT(synth::test::peak(last), 3.17e-5F);
            const auto before = std::span<const float>(audio.left).subspan(block_nearest(0.5), 64);
            EXPECT_GT(synth::test::peak(before), 1e-3F) << "the release is cut";
            continue;
        }
        ASSERT_EQ(audio.left.size(), reference.left.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < audio.left.size(); ++i) worst = std::max(worst, double{std::fabs(audio.left[i] - reference.left[i])});
        EXPECT_LE(worst, 1.0 / (1 << 23));  // one step of 24 bits
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "c.flac", "pieza.mid"}));
}

TEST(Renderer, CancelStopsEveryWorkerPromptlyAndLeavesNoFile) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder, {{0.0, 900.0, 60}});  // a quarter of an hour
    const fs::path out = folder.path() / "salida";
    fs::create_directory(out);
    RenderBatch batch(read_performance(midi), SINE, AudioFormat::flac24,
                      {job("equal", out / "a.flac"), job("just_5limit", out / "b.flac"), job("meantone", out / "c.flac")}, 2);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (batch.progress().done.load() < 10 * SLICE_FRAMES && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(batch.finished());
    const auto cancelled_at = std::chrono::steady_clock::now();
    batch.cancel();
    while (!batch.finished() && std::chrono::steady_clock::now() < cancelled_at + 5s) std::this_thread::sleep_for(1ms);
    const auto took = std::chrono::steady_clock::now() - cancelled_at;
    ASSERT_TRUE(batch.finished());
    EXPECT_LT(took, 250ms);
    for (const RenderResult& result : batch.results()) EXPECT_EQ(result.status, RenderStatus::cancelled) << result.output;
    EXPECT_EQ(batch.progress().done.load(), batch.progress().total.load());
    EXPECT_TRUE(fs::is_empty(out));
}

TEST(Renderer, AFolderThatCannotTakeTheFileFailsInSpanishAndWritesNothing) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder, {{0.0, 0.1, 60}});
    std::ofstream(folder.path() / "archivo") << "x";
    struct Case {
        fs::path folder;
        const char* check_says;
        const char* render_says;
    };
    const Case cases[] = {
        {folder.path() / "no_existe", "no existe", "la carpeta no existe"},
        {folder.path() / "archivo", "no es una carpeta", "la ruta no es una carpeta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto problem = check_output_folder(c.folder);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.check_says), std::string::npos) << *problem;
        const auto results = render_batch(midi, {job("equal", c.folder / "x.flac")}, AudioFormat::flac24);
        EXPECT_EQ(results[0].status, RenderStatus::failed);
        EXPECT_EQ(results[0].error, "no se pudo escribir «" + (c.folder / "x.flac").string() + "»: " + c.render_says);
    }
    EXPECT_FALSE(check_output_folder(folder.path()).has_value());
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"archivo", "pieza.mid"}));
}

// The disk fills up: a child process renders under a file-size limit (with
// SIGXFSZ ignored, writes past it fail with EFBIG as on a full disk) and
// reports through its exit status: 0 failed as expected, 1 wrote the file,
// 2 failed for another reason.
TEST(Renderer, AFullDiskFailsInSpanishAndLeavesNoPartialFile) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder, {{0.0, 3.0, 60}, {0.5, 3.0, 67}});
    const Performance performance = read_performance(midi);
    const fs::path out = folder.path() / "salida";
    fs::create_directory(out);
    for (AudioFormat format : {AudioFormat::wav_float, AudioFormat::wav24, AudioFormat::flac24}) {
        SCOPED_TRACE(static_cast<int>(format));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16 * 1024, 16 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            RenderProgress progress;
            const RenderResult result = render_file(performance, SINE, format, job("equal", out / "lleno.flac"), {}, progress);
            if (result.status == RenderStatus::written) _exit(1);
            _exit(result.error.ends_with("el archivo supera el tamaño máximo permitido") ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

TEST(Renderer, ASoundFontOrInstrumentThatCannotPlayFailsInSpanish) {
    ScratchFolder folder;
    const fs::path midi = write_piece(folder, {{0.0, 0.1, 60}});
    struct Case {
        SoundSource source;
        std::string says;
    };
    const Case cases[] = {
        {{folder.path() / "no_existe.sf2", 0, 0, std::nullopt}, "no se pudo cargar el SoundFont «" + (folder.path() / "no_existe.sf2").string() + "»"},
        {{midi, 0, 0, std::nullopt}, "no se pudo cargar el SoundFont «" + midi.string() + "»"},
        {{SINE_SF2, 7, 3, std::nullopt}, "el SoundFont «" + SINE_SF2.string() + "» no tiene el instrumento del banco 7, programa 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto results = render_batch(midi, {job("equal", folder.path() / "x.wav")}, AudioFormat::wav24, c.source);
        EXPECT_EQ(results[0].status, RenderStatus::failed);
        EXPECT_TRUE(results[0].error.starts_with(c.says)) << results[0].error;
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"pieza.mid"}));
}

// The tail is what follows the last event. A note left sounding there (the
// sine's loop sustains for ever) never falls silent: the file ends 10 s after
// that event, to the block, with the note still sounding.
TEST(Renderer, ATailThatNeverFallsSilentEndsAtTheTenSecondCap) {
    ScratchFolder folder;
    Performance held;
    held.actions = {{0, true, 69, 100}, {100 * BLOCK_FRAMES, false, 60, 0}};
    held.end_frame = 100 * BLOCK_FRAMES;
    const Audio audio = render_performance(held, job("equal", folder.path() / "sostenida.wav"));
    EXPECT_EQ(audio.left.size(), held.end_frame + CAP_FRAMES);
    const std::vector<float> peaks = block_peaks(audio, held.end_frame);
    ASSERT_FALSE(peaks.empty());
    EXPECT_GT(peaks.back(), 0.01F);
}

// Two quiet notes held a cent apart (440 Hz and 440.254 Hz) beat: every
// 3.93 s their sum passes through zero and stays below -90 dBFS for some
// 30 ms, then swells again. Each such dip is shorter than the 50 ms that end
// a file, so none may end it: the file runs on to the cap. Together the dips
// pass 50 ms, so a count of quiet blocks that a loud block did not restart
// would have cut the file at the second.
TEST(Renderer, ATailIsNotCutWhereItDipsBelowTheThresholdForLessThanFiftyMilliseconds) {
    ScratchFolder folder;
    Performance beating;
    beating.actions = {{0, true, 69, 16}, {0, true, 70, 16}};
    RenderJob unison = job("equal", folder.path() / "batido.wav");
    unison.key_frequencies[69] = 440.0;
    unison.key_frequencies[70] = 440.0 * std::exp2(1.0 / 1200.0);
    const Audio audio = render_performance(beating, unison);
    EXPECT_EQ(audio.left.size(), CAP_FRAMES);

    // The dips as heard: runs of quiet blocks that a loud block ends.
    std::vector<std::size_t> dips;
    std::size_t run = 0;
    for (const float peak : block_peaks(audio, 0)) {
        if (peak < QUIET_PEAK) {
            ++run;
        } else if (run > 0) {
            dips.push_back(run);
            run = 0;
        }
    }
    ASSERT_GE(dips.size(), 2u) << "the fixture no longer dips";
    for (const std::size_t blocks : dips) EXPECT_LT(blocks, QUIET_BLOCKS);
    EXPECT_GE(dips[0] + dips[1], QUIET_BLOCKS);
}

}  // namespace
}  // namespace tonvela::render::test
