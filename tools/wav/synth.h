// Small synthesis kit for the sample generator: buffers, a deterministic noise source,
// resonant filters, envelopes and the building blocks the sound recipes are made of, plus
// the 16-bit PCM WAV writer. Everything is plain arithmetic, so output is reproducible.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using synth_buf = std::vector<float>;

// One sample being built: one or two channels at a fixed rate.
struct synth_sound {
    int rate = 22050;
    synth_buf left, right;  // right is empty for a mono sound
};

synth_sound synth_mono(int rate, double seconds);
synth_sound synth_stereo(int rate, double seconds);

// xorshift noise, uniform in [-1, 1).
struct synth_rng {
    uint32_t state;
    float next();
    float uniform(float lo, float hi);  // in [lo, hi)
};

// Second-order filter (transposed direct form II) with the usual audio-cookbook designs.
struct synth_biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
};
enum synth_filter_kind { SYNTH_LOWPASS, SYNTH_HIGHPASS, SYNTH_BANDPASS };
void synth_biquad_set(synth_biquad& f, synth_filter_kind kind, int rate, double freq, double q);
float synth_biquad_run(synth_biquad& f, float x);

// Envelope: linear rise over `attack` seconds, then exponential fall with time constant `tau`
// (0: hold at full level).
double synth_env(double t, double attack, double tau);

// Filtered noise burst: the filter's frequency glides exponentially from f0 to f1 over the
// burst. Mixed into `out` from time t0 for `dur` seconds.
struct synth_noise_shape {
    synth_filter_kind kind = SYNTH_LOWPASS;
    double f0 = 1000, f1 = 1000, q = 0.7;
    double attack = 0.001, tau = 0.05;
    double gain = 1;
};
void synth_noise(synth_buf& out, int rate, double t0, double dur, synth_rng& rng, const synth_noise_shape& s);

// Tone with harmonics (amplitude of harmonic k+1 in `harmonics[k]`), pitch gliding from f0
// to f1 over `dur`, with optional vibrato depth (fraction of the pitch) at 5.5 Hz.
struct synth_tone_shape {
    double f0 = 440, f1 = 440;
    std::vector<double> harmonics{1.0};
    double attack = 0.005, tau = 0, release = 0.02;
    double vibrato = 0;
    double gain = 1;
};
void synth_tone(synth_buf& out, int rate, double t0, double dur, const synth_tone_shape& s);

// Struck object: a set of exponentially damped partials (frequency, decay time, amplitude).
struct synth_partial {
    double freq, tau, amp;
};
void synth_ring(synth_buf& out, int rate, double t0, const std::vector<synth_partial>& partials, double gain);

// Scattered grains of band-passed noise (gravel, crumbs, droplets): `count` grains over
// `dur`, denser at the start when `front` > 0, each `grain` seconds long.
struct synth_grain_shape {
    int count = 20;
    double grain = 0.01;
    double f_lo = 1000, f_hi = 4000, q = 2;
    double front = 0;
    double gain = 1;
};
void synth_grains(synth_buf& out, int rate, double t0, double dur, synth_rng& rng, const synth_grain_shape& s);

// Runs a whole buffer through one fixed filter.
void synth_filter(synth_buf& buf, synth_filter_kind kind, int rate, double freq, double q);
// Delays a copy of `src` by `delay` seconds and mixes it into `dst` with `gain`.
void synth_echo(synth_buf& dst, const synth_buf& src, int rate, double delay, double gain);

// Soft saturation: normalises to full scale, then bends the waveform with tanh so loud
// transients lose peak but keep their weight (a shot or blast sounds louder at the same peak).
void synth_saturate(synth_sound& s, double drive);

// Scales the sound so its loudest sample is `peak` of full scale, fades the last 8 ms and
// removes the DC offset.
void synth_finish(synth_sound& s, double peak);

std::vector<uint8_t> synth_encode_wav(const synth_sound& s);
bool synth_write_wav(const synth_sound& s, const std::string& path);
