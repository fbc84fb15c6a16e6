// Short tones for the counting and status sounds: a sine tone of the given frequency and length,
// played asynchronously on the default audio output (ALSA). Tones queue up and play one after the
// other, so a two-note tune sounds as two notes. Without an audio output they are skipped silently.
#pragma once

#include <vector>

namespace platform {

struct BeepRequest {
    int frequency = 0; // Hz
    int durationMs = 0;
    bool operator==(const BeepRequest &) const = default;
};

// Queues a tone and returns at once.
void Beep(int frequency, int durationMs);

// While a recorder exists, Beep() requests are recorded instead of played, so tests can check what
// the program asked for without making noise.
class BeepRecorder {
public:
    BeepRecorder();
    ~BeepRecorder();
    BeepRecorder(const BeepRecorder &) = delete;
    BeepRecorder &operator=(const BeepRecorder &) = delete;

    std::vector<BeepRequest> Requests() const;
    void Clear();
};

// The samples of one tone (16-bit mono), faded in and out so it does not click.
std::vector<short> SineTone(int frequency, int durationMs, int sampleRate);

} // namespace platform
