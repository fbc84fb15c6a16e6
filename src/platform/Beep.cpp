/*
 * Beep either records a request or plays it, sharing one BeepState guarded by a single mutex.
 * While any BeepRecorder lives, requests go to the recorded list and nothing plays. Otherwise the
 * first playable request starts a detached player thread, and each request is appended to the
 * queue. The player takes one request at a time, opens the default ALSA device for it, writes the
 * SineTone samples and drains before taking the next, so tones never overlap.
 */
#include "platform/Beep.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>

namespace platform {

namespace {

// Used both to build the samples and to configure the device, so a sample lasts 1/44100 s.
constexpr int kSampleRate = 44100;

struct BeepState {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<BeepRequest> queue;
    bool playerStarted = false;
    // Count of live BeepRecorder objects; while it is above zero Beep records instead of queueing.
    int recorders = 0;
    std::vector<BeepRequest> recorded;
};

BeepState &State()
{
    // Leaked on purpose: the player thread may still be draining the queue when statics go.
    static BeepState *state = new BeepState;
    return *state;
}

// Installed as ALSA's error handler so failures to open a device print nothing.
void SilentAlsaError(const char *, int, const char *, int, const char *, ...) {}

struct PcmClose {
    void operator()(snd_pcm_t *pcm) const noexcept { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmClose>;

void PlayTone(snd_pcm_t *pcm, const BeepRequest &request)
{
    const std::vector<short> samples = SineTone(request.frequency, request.durationMs, kSampleRate);
    const short *data = samples.data();
    snd_pcm_uframes_t left = samples.size();
    while (left > 0) {
        // Counts are in frames; with one channel a frame is one short.
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, left);
        if (written < 0)
            written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
        if (written < 0)
            return;
        data += written;
        left -= static_cast<snd_pcm_uframes_t>(written);
    }
}

void PlayerLoop()
{
    BeepState &state = State();
    for (;;) {
        BeepRequest request;
        {
            std::unique_lock lock(state.mutex);
            // The request is copied out before the lock is released, so Beep can queue more while
            // this one plays.
            state.queued.wait(lock, [&] { return !state.queue.empty(); });
            request = state.queue.front();
            state.queue.pop_front();
        }
        snd_pcm_t *opened = nullptr;
        if (snd_pcm_open(&opened, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
            continue; // no audio output: the tone is skipped
        const PcmHandle pcm(opened);
        // Signed 16-bit, interleaved, one channel, resampling allowed, 50000 µs latency.
        if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                               50000) == 0) {
            PlayTone(pcm.get(), request);
            // Blocks until the tone has played, which keeps the next tone from starting over it.
            snd_pcm_drain(pcm.get());
        }
    }
}

} // namespace

std::vector<short> SineTone(int frequency, int durationMs, int sampleRate)
{
    if (frequency <= 0 || durationMs <= 0 || sampleRate <= 0)
        return {};
    // For example, 44100 Hz and 200 ms give 8820 samples.
    const std::size_t count = static_cast<std::size_t>(sampleRate) * static_cast<std::size_t>(durationMs) / 1000;
    // Here fade = min(2205, 220) = 220 samples; only very short tones fade over a quarter of their
    // length.
    const std::size_t fade = std::min<std::size_t>(count / 4, static_cast<std::size_t>(sampleRate) / 200); // 5 ms
    std::vector<short> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        double amplitude = 0.4;
        if (fade > 0 && i < fade)
            amplitude *= static_cast<double>(i) / static_cast<double>(fade);
        else if (fade > 0 && count - i <= fade)
            amplitude *= static_cast<double>(count - i - 1) / static_cast<double>(fade);
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate;
        // At most 0.4 of full scale, about 13107.
        samples[i] = static_cast<short>(std::lround(amplitude * 32767.0 * std::sin(phase)));
    }
    return samples;
}

void Beep(int frequency, int durationMs)
{
    BeepState &state = State();
    std::lock_guard lock(state.mutex);
    // Recording comes before the check below, so tests also see requests with zero or negative
    // values.
    if (state.recorders > 0) {
        state.recorded.push_back({frequency, durationMs});
        return;
    }
    if (frequency <= 0 || durationMs <= 0)
        return;
    if (!state.playerStarted) {
        snd_lib_error_set_handler(SilentAlsaError); // a machine without sound is not an error
        std::thread(PlayerLoop).detach();
        state.playerStarted = true;
    }
    state.queue.push_back({frequency, durationMs});
    state.queued.notify_one();
}

BeepRecorder::BeepRecorder()
{
    std::lock_guard lock(State().mutex);
    ++State().recorders;
}

BeepRecorder::~BeepRecorder()
{
    std::lock_guard lock(State().mutex);
    // The recorded list lives while any recorder does and is emptied when the last one ends.
    if (--State().recorders == 0)
        State().recorded.clear();
}

std::vector<BeepRequest> BeepRecorder::Requests() const
{
    std::lock_guard lock(State().mutex);
    return State().recorded;
}

void BeepRecorder::Clear()
{
    std::lock_guard lock(State().mutex);
    State().recorded.clear();
}

} // namespace platform
