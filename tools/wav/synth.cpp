// Synthesis kit for the sample generator (see synth.h).
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const double TAU = 2.0 * M_PI;

// Rounds to the nearest sample, so 0.004 s at 22050 Hz (88.2) becomes 88. Zero and negative times
// both give 0, because converting a negative double to size_t is undefined.
size_t to_index(double t, int rate) {
    return t <= 0 ? 0 : static_cast<size_t>(t * rate + 0.5);
}

// Low byte first, as WAV requires: 0x1234 is stored as 34 12 whatever the host's byte order.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads exactly four characters and writes no terminator, so a tag must have at least four.
void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

// The buffer starts silent because the generators add into it. Its length is settled here: they
// clip at the end instead of growing it.
synth_sound synth_mono(int rate, double seconds) {
    synth_sound s;
    s.rate = rate;
    s.left.assign(to_index(seconds, rate), 0.0f);
    return s;
}

synth_sound synth_stereo(int rate, double seconds) {
    synth_sound s = synth_mono(rate, seconds);
    // Gives both sides the same length, which synth_encode_wav relies on when it indexes right by
    // left's frame count.
    s.right = s.left;
    return s;
}

// The state must be seeded non-zero: zero maps to itself under the shifts and would return -1 for
// ever. The top 24 bits fit a float exactly, and dividing by 2^23 gives [0, 2) before the shift
// down, so a state of 0x80000000 would yield 0.
float synth_rng::next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
}

float synth_rng::uniform(float lo, float hi) {
    return lo + (next() + 1.0f) * 0.5f * (hi - lo);
}

// Writes only the coefficients and leaves z1 and z2 alone, so a running filter can be retuned
// without losing its history. q must not be zero.
void synth_biquad_set(synth_biquad& f, synth_filter_kind kind, int rate, double freq, double q) {
    // Keeps the design below half the sample rate, where it would break down; at 22050 Hz the
    // ceiling is 9922.5 Hz.
    freq = std::clamp(freq, 10.0, rate * 0.45);
    double w = TAU * freq / rate;
    double alpha = std::sin(w) / (2.0 * q);
    double c = std::cos(w);
    double a0 = 1 + alpha;
    switch (kind) {
    case SYNTH_LOWPASS:
        f.b0 = (1 - c) / 2 / a0;
        f.b1 = (1 - c) / a0;
        f.b2 = f.b0;
        break;
    case SYNTH_HIGHPASS:
        f.b0 = (1 + c) / 2 / a0;
        f.b1 = -(1 + c) / a0;
        f.b2 = f.b0;
        break;
    case SYNTH_BANDPASS:  // unit gain at the centre
        f.b0 = alpha / a0;
        f.b1 = 0;
        f.b2 = -alpha / a0;
        break;
    }
    // The denominator is the same for all three kinds. Everything is divided by a0 so that the run
    // step needs no division.
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
}

float synth_biquad_run(synth_biquad& f, float x) {
    // The order matters: y needs the old z1, and z1 needs the old z2, so z2 is updated last.
    double y = f.b0 * x + f.z1;
    f.z1 = f.b1 * x - f.a1 * y + f.z2;
    f.z2 = f.b2 * x - f.a2 * y;
    return static_cast<float>(y);
}

double synth_env(double t, double attack, double tau) {
    if (t < 0)
        return 0;
    // With attack 0 this branch is never taken, which avoids dividing by zero. With attack 0.01
    // and tau 0.05, t = 0.005 gives 0.5 and t = 0.06 gives 1/e, about 0.37.
    if (t < attack)
        return t / attack;
    return tau > 0 ? std::exp(-(t - attack) / tau) : 1.0;
}

// Draws one random number per sample written, so a burst cut short by the end of the buffer also
// changes the noise of whatever uses the same rng next. f0 and f1 must be positive for the glide
// ratio to work.
void synth_noise(synth_buf& out, int rate, double t0, double dur, synth_rng& rng, const synth_noise_shape& s) {
    synth_biquad f;
    size_t start = to_index(t0, rate);
    size_t n = to_index(dur, rate);
    // A closing fade of 4 ms, or a quarter of a very short burst, so that the noise does not stop
    // with a click. If it rounds to 0 the test below never holds and nothing is divided by it.
    const size_t fade = std::min<size_t>(n / 4, static_cast<size_t>(rate * 0.004));
    for (size_t i = 0; i < n && start + i < out.size(); i++) {
        double t = static_cast<double>(i) / rate;
        if (i % 16 == 0)  // a gliding filter, retuned often enough to sound smooth
            synth_biquad_set(f, s.kind, rate, s.f0 * std::pow(s.f1 / s.f0, t / dur), s.q);
        double level = synth_env(t, s.attack, s.tau);
        if (n - i < fade)
            level *= static_cast<double>(n - i) / fade;
        out[start + i] += static_cast<float>(s.gain * level) * synth_biquad_run(f, rng.next());
    }
}

void synth_tone(synth_buf& out, int rate, double t0, double dur, const synth_tone_shape& s) {
    size_t start = to_index(t0, rate);
    size_t n = to_index(dur, rate);
    // Phase is accumulated step by step because the pitch moves; computing it as frequency times
    // time would bend the glide and the vibrato away from the requested pitch.
    double phase = 0;
    for (size_t i = 0; i < n && start + i < out.size(); i++) {
        double t = static_cast<double>(i) / rate;
        double f = s.f0 * std::pow(s.f1 / s.f0, t / dur);
        // Vibrato depth grows over the first 0.15 s, so the note starts steady.
        f *= 1 + s.vibrato * std::sin(TAU * 5.5 * t) * std::min(1.0, t / 0.15);
        phase += TAU * f / rate;
        double v = 0;
        // Leaves out harmonics that would fold back as false tones. At 22050 Hz a 1318.5 Hz note
        // keeps its 7th (9229.5 Hz) and drops its 8th (10548 Hz).
        for (size_t k = 0; k < s.harmonics.size(); k++)
            if ((k + 1) * f < rate * 0.45)
                v += s.harmonics[k] * std::sin((k + 1) * phase);
        double level = synth_env(t, s.attack, s.tau);
        double left = dur - t;
        if (left < s.release)
            level *= left / s.release;
        out[start + i] += static_cast<float>(s.gain * level * v);
    }
}

void synth_ring(synth_buf& out, int rate, double t0, const std::vector<synth_partial>& partials, double gain) {
    size_t start = to_index(t0, rate);
    for (const synth_partial& p : partials) {
        // After seven time constants a partial is down to about 0.0009 of its level, so stopping
        // there is inaudible. Each partial therefore has its own length.
        size_t n = to_index(p.tau * 7, rate);
        for (size_t i = 0; i < n && start + i < out.size(); i++) {
            double t = static_cast<double>(i) / rate;
            double attack = std::min(1.0, t / 0.0003);  // a struck edge, not a click of DC
            out[start + i] +=
                static_cast<float>(gain * p.amp * attack * std::exp(-t / p.tau) * std::sin(TAU * p.freq * t));
        }
    }
}

// Each grain makes its own draws for position, pitch and gain and then one per noise sample, so
// changing any of them shifts all later grains. The last grains may ring up to one grain length
// past t0 + dur.
void synth_grains(synth_buf& out, int rate, double t0, double dur, synth_rng& rng, const synth_grain_shape& s) {
    for (int g = 0; g < s.count; g++) {
        double u = rng.uniform(0, 1);
        if (s.front > 0)  // bunch the grains toward the start
            u = std::pow(u, 1.0 + s.front);
        double at = t0 + u * dur;
        synth_noise_shape shape;
        shape.kind = SYNTH_BANDPASS;
        // Spreads pitch evenly by ratio: between 1500 and 6000 Hz a middle draw gives 3000, not
        // 3750.
        shape.f0 = shape.f1 = s.f_lo * std::pow(s.f_hi / s.f_lo, rng.uniform(0, 1));
        shape.q = s.q;
        shape.attack = 0.0005;
        shape.tau = s.grain / 3;
        shape.gain = s.gain * rng.uniform(0.4f, 1.0f) * (s.front > 0 ? 1.0 - 0.6 * u : 1.0);
        synth_noise(out, rate, at, s.grain, rng, shape);
    }
}

void synth_filter(synth_buf& buf, synth_filter_kind kind, int rate, double freq, double q) {
    synth_biquad f;
    synth_biquad_set(f, kind, rate, freq, q);
    for (float& x : buf)
        x = synth_biquad_run(f, x);
}

// Echoes running past the end of dst are dropped. dst and src must be different buffers, or the
// loop would read back its own output and repeat the echo.
void synth_echo(synth_buf& dst, const synth_buf& src, int rate, double delay, double gain) {
    size_t d = to_index(delay, rate);
    for (size_t i = 0; i + d < dst.size() && i < src.size(); i++)
        dst[i + d] += static_cast<float>(gain) * src[i];
}

// The offset removal and the fade both change the peak, so the level is measured only after them.
// An empty right channel passes through every loop untouched.
void synth_finish(synth_sound& s, double peak) {
    for (synth_buf* ch : {&s.left, &s.right}) {
        // one-pole DC blocker
        float prev_in = 0, prev_out = 0;
        const float r = 1.0f - static_cast<float>(TAU * 12.0 / s.rate);
        for (float& x : *ch) {
            float y = x - prev_in + r * prev_out;
            prev_in = x;
            prev_out = y;
            x = y;
        }
        size_t fade = std::min(ch->size() / 4, static_cast<size_t>(s.rate * 0.008));
        // Walks backwards from the last sample, which is multiplied by 0, so playback ends at
        // exact silence.
        for (size_t i = 0; i < fade; i++)
            (*ch)[ch->size() - 1 - i] *= static_cast<float>(i) / fade;
    }
    // One peak is shared by both channels, which keeps their balance.
    float loudest = 0;
    for (const synth_buf* ch : {&s.left, &s.right})
        for (float x : *ch)
            loudest = std::max(loudest, std::fabs(x));
    // A silent sound has no peak to scale and would divide by zero.
    if (loudest <= 0)
        return;
    float k = static_cast<float>(peak) / loudest;
    for (synth_buf* ch : {&s.left, &s.right})
        for (float& x : *ch)
            x *= k;
}

void synth_saturate(synth_sound& s, double drive) {
    // Normalising first makes a given drive bend every sound equally, however loud its raw mix
    // was.
    synth_finish(s, 1.0);
    // Dividing by tanh(drive) keeps full scale at full scale. With drive 2.2, a sample of 0.5
    // rises to about 0.82 while 1.0 stays 1.0. drive must not be zero.
    const double norm = std::tanh(drive);
    for (synth_buf* ch : {&s.left, &s.right})
        for (float& x : *ch)
            x = static_cast<float>(std::tanh(drive * x) / norm);
}

std::vector<uint8_t> synth_encode_wav(const synth_sound& s) {
    const int channels = s.right.empty() ? 1 : 2;
    const uint32_t frames = static_cast<uint32_t>(s.left.size());
    const uint32_t data_bytes = frames * channels * 2;
    std::vector<uint8_t> out;
    put_tag(out, "RIFF");
    // The size field leaves out itself and the tag before it: 4 bytes of WAVE, 24 of format chunk
    // and 8 of data header make 36. A mono sound of 4410 frames has 8820 data bytes and stores
    // 8856.
    put_u32(out, 36 + data_bytes);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, static_cast<uint16_t>(channels));
    put_u32(out, static_cast<uint32_t>(s.rate));
    put_u32(out, static_cast<uint32_t>(s.rate) * channels * 2);
    put_u16(out, static_cast<uint16_t>(channels * 2));
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_bytes);
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) {
            float x = (c == 0 ? s.left : s.right)[i];
            // Clamping comes before the conversion so that an overshoot flattens instead of
            // wrapping to the opposite sign. The range is symmetric, -32767 to 32767.
            long v = std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
            put_u16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
    return out;
}

bool synth_write_wav(const synth_sound& s, const std::string& path) {
    std::vector<uint8_t> data = synth_encode_wav(s);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first in the test so the file is closed even after a short write. Its result
    // counts too, since buffered data may fail only at that point.
    return std::fclose(f) == 0 && ok;
}
