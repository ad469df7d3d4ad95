// The mixer's cost per 10 ms device block with 16 voices and with a streamed music track, and
// how long making the game's sounds takes: every effect, and each music track whole.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Scripts/Sound/GameAudio.h"
#include "Scripts/Sound/MusicTracks.h"
#include "Scripts/Sound/SoundEffects.h"
#include "platform/audio/Audio.h"
#include "platform/audio/MusicEngine.h"

namespace {

using namespace td;

std::unique_ptr<Audio> audioWithVoices(int voices) {
    AudioOptions o = gameAudioOptions();
    o.advanceOnFrames = false;
    auto audio = std::make_unique<Audio>(o);
    const char* clips[] = {"fan", "laser", "explosion", "wall", "diamond", "coin", "hit", "bow"};
    for (int i = 0; i < voices; ++i) {
        PlayParams p;
        p.clip = audio->clip(clips[i % 8]);
        p.loop = true;
        p.gain = 0.2f;
        p.pitch = i % 3 == 0 ? 1.0f : 0.9f + 0.05f * static_cast<float>(i % 5); // resampled too
        p.pan = static_cast<float>(i % 5) * 0.4f - 0.8f;
        p.group = i % 4 == 0 ? AudioGroup::Music : AudioGroup::Sound;
        audio->mixer().play(p);
    }
    audio->setFloat("sound", -6);
    audio->setFloat("music", -15);
    return audio;
}

void BM_MixBlock10ms(benchmark::State& state) {
    auto audio = audioWithVoices(static_cast<int>(state.range(0)));
    std::vector<float> out(size_t{480} * 2);
    for (auto _ : state) {
        audio->mixInto(out.data(), 480);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = static_cast<double>(audio->playingCount());
    // Per cent of one core the mix takes while playing in real time (block time / 10 ms).
    state.counters["cpu_pct"] = benchmark::Counter(
        1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixBlock10ms)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_AdvanceFrameWithoutDevice(benchmark::State& state) {
    auto audio = audioWithVoices(16);
    for (auto _ : state)
        audio->mixer().advance(800); // one 60 Hz frame
}
BENCHMARK(BM_AdvanceFrameWithoutDevice)->Unit(benchmark::kMicrosecond);

void BM_AudioStartup(benchmark::State& state) {
    for (auto _ : state) {
        Audio audio;
        benchmark::DoNotOptimize(&audio);
    }
}
BENCHMARK(BM_AudioStartup)->Unit(benchmark::kMicrosecond);

void BM_SynthesizeAllEffects(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        seconds = 0;
        for (std::string_view n : soundEffectNames()) {
            auto c = synthesizeEffect(n, 48000);
            seconds += c->length();
            benchmark::DoNotOptimize(c->data());
        }
    }
    state.counters["audio_s"] = seconds;
}
BENCHMARK(BM_SynthesizeAllEffects)->Unit(benchmark::kMillisecond);

void BM_SynthesizeEffect(benchmark::State& state, std::string_view name) {
    for (auto _ : state) {
        auto c = synthesizeEffect(name, 48000);
        benchmark::DoNotOptimize(c->data());
    }
}

void BM_RenderTrack(benchmark::State& state, music::Song (*compose)()) {
    music::Song song = compose();
    std::atomic<bool> cancel{false};
    double length = 0;
    for (auto _ : state) {
        AudioClip clip(song.name, 2, 48000, music::songFrames(song, 48000));
        music::renderSong(song, clip, cancel);
        length = clip.length();
    }
    state.counters["track_s"] = length;
    state.counters["x_realtime"] =
        benchmark::Counter(length, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_RenderTrack, music_menu, music::menuSong)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_RenderTrack, music_run, music::runSong)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_RenderTrack, music_run2, music::run2Song)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// A music track streamed as the sound card would pull it: the mixer renders the song into
/// its ring as the voice moves on. Per 10 ms block over a whole loop, with the slowest block
/// (the audio thread's deadline is the block's length).
void BM_StreamTrack10ms(benchmark::State& state, const char* name) {
    AudioOptions o = gameAudioOptions();
    o.advanceOnFrames = false;
    Audio audio(o);
    const AudioClip* c = audio.clip(name);
    c->waitUntilComplete();
    PlayParams p;
    p.clip = c;
    p.group = AudioGroup::Music;
    p.loop = true;
    audio.mixer().play(p);
    std::vector<float> out(size_t{480} * 2);
    double slowest = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        audio.mixInto(out.data(), 480);
        slowest = std::max(slowest, std::chrono::duration<double, std::micro>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["slowest_us"] = slowest;
    state.counters["cpu_pct"] = benchmark::Counter(
        1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// One loop of the longest track is 70 s: 7,000 blocks of 10 ms.
BENCHMARK_CAPTURE(BM_StreamTrack10ms, music_menu, "music_menu")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(7000);
BENCHMARK_CAPTURE(BM_StreamTrack10ms, music_run, "music_run")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(7000);
BENCHMARK_CAPTURE(BM_StreamTrack10ms, music_run2, "music_run2")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(7000);

/// Time from asking for a track to its first second being ready to play.
void BM_MusicFirstSecondReady(benchmark::State& state) {
    for (auto _ : state) {
        AudioOptions o = gameAudioOptions();
        o.advanceOnFrames = false;
        Audio audio(o);
        auto start = std::chrono::steady_clock::now();
        const AudioClip* c = audio.clip("music_run");
        while (c->readyFrames() < 48000)
            std::this_thread::yield();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_MusicFirstSecondReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    for (std::string_view n : td::soundEffectNames())
        benchmark::RegisterBenchmark(("BM_SynthesizeEffect/" + std::string(n)).c_str(),
                                     [n](benchmark::State& s) { BM_SynthesizeEffect(s, n); })
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
