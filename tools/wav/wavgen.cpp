// Sample generator: synthesises the client's 40 one-shot sounds and writes them as 16-bit
// PCM WAV files into the folder given on the command line. Each recipe seeds its own noise,
// so the files come out identical on every run. Loud world sounds (explosions, debris, a
// shotgun blast) and the musical cues (horn, intro) are stereo; the rest are mono.
#include "synth.h"

#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Besides file size, the rate limits brightness: filters are held to 45% of it and tone harmonics
// to just below that, about 9.9 kHz at LO and 19.8 kHz at HI.
const int LO = 22050;
const int HI = 44100;

// ---- shared gestures ----

// A soft body hitting something: low filtered noise over a decaying low sine.
void thud(synth_buf& b, int rate, double t0, synth_rng& rng, double freq, double tau, double gain) {
    // The braced values fill synth_noise_shape in declaration order: kind, f0, f1, q, attack, tau,
    // gain. Reordering that struct would silently change the recipes. Six time constants leave
    // about 0.25% of the level, so the burst has died before it ends.
    synth_noise(b, rate, t0, tau * 6, rng, {SYNTH_LOWPASS, freq * 4, freq * 1.5, 0.9, 0.001, tau, gain});
    synth_tone_shape body;
    body.f0 = freq;
    // The pitch sags to 60% while it decays, from 110 to 66 Hz for a footstep, which makes it
    // sound like a blow and not a note.
    body.f1 = freq * 0.6;
    body.attack = 0.002;
    body.tau = tau;
    body.release = 0.01;
    body.gain = gain * 0.5;
    synth_tone(b, rate, t0, tau * 6, body);
}

// Gravel and dirt under a boot: many tiny bright grains.
void crunch(synth_buf& b, int rate, double t0, double dur, synth_rng& rng, int count, double gain) {
    // In declaration order: count, grain length, lowest and highest frequency, q, front, gain. The
    // front value of 1.5 packs the grains toward the moment of contact.
    synth_grains(b, rate, t0, dur, rng, {count, 0.008, 1500, 6000, 1.5, 1.5, gain});
}

// Water thrown up: a hiss whose band rises, with bubbles after it.
void splash(synth_buf& b, int rate, double t0, double dur, synth_rng& rng, double gain) {
    // The decay scales with dur, so a longer splash also dies away more slowly.
    synth_noise(b, rate, t0, dur, rng, {SYNTH_BANDPASS, 500, 2600, 0.8, 0.01, dur / 3, gain});
    synth_noise(b, rate, t0, dur * 0.6, rng, {SYNTH_HIGHPASS, 3000, 5000, 0.7, 0.005, dur / 5, gain * 0.4});
    // Truncates: 0.26 s gives 7 bubbles, and a splash shorter than 1/30 s gets none.
    int bubbles = static_cast<int>(dur * 30);
    for (int i = 0; i < bubbles; i++) {
        synth_tone_shape bub;
        bub.f0 = rng.uniform(350, 900);
        bub.f1 = bub.f0 * rng.uniform(1.5f, 2.2f);  // bubbles chirp upward as they close
        bub.attack = 0.002;
        bub.tau = 0.012;
        bub.release = 0.005;
        bub.gain = gain * rng.uniform(0.15f, 0.35f);
        // Bubbles start between 15% and 95% of dur and last 40 ms, so a late one outlives the
        // hiss. The caller's buffer needs that extra room or the bubble is cut off.
        synth_tone(b, rate, t0 + dur * 0.15 + rng.uniform(0, 1) * dur * 0.8, 0.04, bub);
    }
}

// Metal parts meeting: a few inharmonic partials that die within milliseconds.
void click(synth_buf& b, int rate, double t0, double freq, double tau, double gain) {
    // The ratios are not whole numbers, which makes the ear hear metal instead of a pitch, and
    // higher partials die sooner. At 1900 Hz and 6 ms the second partial is 3287 Hz with 4.2 ms.
    // No random numbers are drawn, so adding or moving a click leaves a recipe's noise unchanged.
    synth_ring(b, rate, t0,
               {{freq, tau, 1.0},
                {freq * 1.73, tau * 0.7, 0.6},
                {freq * 2.91, tau * 0.45, 0.4},
                {freq * 4.37, tau * 0.3, 0.25}},
               gain);
}

// Metal sliding on metal: band-limited noise with a flat middle.
void slide(synth_buf& b, int rate, double t0, double dur, synth_rng& rng, double f0, double f1, double gain) {
    // A tau of 0 holds the level once the rise over the first 30% is done; the end is shaped only
    // by the short fade inside synth_noise.
    synth_noise(b, rate, t0, dur, rng, {SYNTH_BANDPASS, f0, f1, 2.5, dur * 0.3, 0, gain});
}

// A voiced grunt: a buzzy source with falling pitch through two formant resonances.
void voice(synth_buf& b, int rate, double t0, double dur, synth_rng& rng, double f0, double f1, double formant1,
           double formant2, double gain) {
    // The source is built in its own buffer because synth_filter works on a whole buffer and would
    // otherwise colour everything already mixed into b.
    synth_buf src(b.size(), 0.0f);
    synth_tone_shape buzz;
    buzz.f0 = f0;
    buzz.f1 = f1;
    // Removes the default single harmonic; without this the list would begin with an extra 1.0 and
    // every later amplitude would move up one harmonic.
    buzz.harmonics.clear();
    // Amplitudes of 1/k give a sawtooth-like buzz, rich enough for the formant filters to have
    // something to pick out. At 150 Hz the 40th harmonic is 6000 Hz, still within the LO limit.
    for (int k = 1; k <= 40; k++)
        buzz.harmonics.push_back(1.0 / k);
    buzz.attack = 0.03;
    buzz.tau = dur * 0.8;
    buzz.release = dur * 0.3;
    buzz.vibrato = 0.02;
    synth_tone(src, rate, t0, dur, buzz);
    // A little breath noise goes into the source before filtering, so it takes on the same
    // formants as the buzz.
    synth_noise(src, rate, t0, dur, rng, {SYNTH_BANDPASS, 1500, 900, 0.6, 0.02, dur * 0.5, 0.15});
    // Two copies let both formants filter the same source side by side. Filtering one after the
    // other would leave little, as each passes mainly its own band.
    synth_buf a = src, c = src;
    synth_filter(a, SYNTH_BANDPASS, rate, formant1, 5);
    synth_filter(c, SYNTH_BANDPASS, rate, formant2, 6);
    // The first formant leads, the second sits at 60%, and 5% of the raw source keeps some of the
    // edge that the filters remove.
    for (size_t i = 0; i < b.size(); i++)
        b[i] += static_cast<float>(gain) * (a[i] + 0.6f * c[i] + 0.05f * src[i]);
}

// A gunshot: the crack of the muzzle blast, a bright body, a low punch and a reverberant tail.
struct shot_shape {
    // crack is a level relative to the shot's gain. The rest are pairs of a frequency in Hz and a
    // decay time in seconds, and gunshot derives the layer lengths from the decay times. Callers
    // fill the fields by position, so their order matters.
    double crack, body_freq, body_tau, boom_freq, boom_tau, tail_freq, tail_tau;
};
// Three layers start together at time 0 and the tail follows 10 ms later. The noise layers draw
// from one rng in turn, so lengthening an earlier one changes the noise of the later ones. The
// tail may be longer than the buffer: semishoot asks for 0.8 s in a 0.75 s sound, and the final
// fade in synth_finish covers the cut.
void gunshot(synth_buf& b, int rate, synth_rng& rng, const shot_shape& s, double gain) {
    synth_noise(b, rate, 0, 0.012, rng, {SYNTH_HIGHPASS, 2500, 1500, 0.7, 0.0002, 0.003, gain * s.crack});
    synth_noise(b, rate, 0, s.body_tau * 6, rng,
                {SYNTH_LOWPASS, s.body_freq * 3, s.body_freq, 0.8, 0.0005, s.body_tau, gain});
    synth_tone_shape boom;
    boom.f0 = s.boom_freq;
    // The boom falls to under half its pitch, from 140 to 63 Hz in semishoot, which gives the
    // punch.
    boom.f1 = s.boom_freq * 0.45;
    boom.harmonics = {1.0, 0.35, 0.12};
    boom.attack = 0.001;
    boom.tau = s.boom_tau;
    boom.release = 0.02;
    boom.gain = gain * 0.9;
    synth_tone(b, rate, 0, s.boom_tau * 6, boom);
    synth_noise(b, rate, 0.01, s.tail_tau * 5, rng,
                {SYNTH_LOWPASS, s.tail_freq, s.tail_freq * 0.4, 0.7, 0.02, s.tail_tau, gain * 0.35});
}

// ---- recipes ----

synth_sound footstep(int variant) {
    synth_sound s = synth_mono(LO, 0.2);
    // The variant is multiplied into the seed so that each step has its own grain pattern, not
    // just a different pitch. The seed stays non-zero, as the generator requires.
    synth_rng rng{0x1000u + variant * 7919u};
    // Variants 0 to 3 give 0.88, 0.96, 1.04 and 1.12, centred on 1, so the heel lands between
    // about 97 and 123 Hz.
    double pitch = 1.0 + 0.08 * (variant - 1.5);
    thud(s.left, s.rate, 0.0, rng, 110 * pitch, 0.018, 0.6);
    // Later variants are slightly longer and denser, from 26 grains in 90 ms to 35 in 120 ms.
    crunch(s.left, s.rate, 0.004, 0.09 + 0.01 * variant, rng, 26 + 3 * variant, 0.9);
    // the toe rolls down a moment after the heel
    thud(s.left, s.rate, 0.045 + 0.006 * variant, rng, 140 * pitch, 0.012, 0.4);
    // The peak given here sets how loud this sound is next to the others, for example 0.4 for a
    // step against 0.89 for a gunshot. Gains inside a recipe only balance its own layers.
    synth_finish(s, 0.4);
    return s;
}

synth_sound wade(int variant) {
    synth_sound s = synth_mono(LO, 0.36);
    synth_rng rng{0x2000u + variant * 104729u};
    synth_noise(s.left, s.rate, 0, 0.08, rng, {SYNTH_LOWPASS, 700, 300, 0.8, 0.004, 0.03, 0.6});
    // Variants differ in their noise and in this delay of 0 to 30 ms after the leg's low push. The
    // latest bubble ends by about 0.32 s, inside the 0.36 s buffer.
    splash(s.left, s.rate, 0.01 * variant, 0.26, rng, 0.8);
    synth_finish(s, 0.4);
    return s;
}

// Push-off and scraping dirt come together at time 0; the airy noise swells for 80 ms from 0.02 s,
// so it peaks after the thud has mostly gone.
synth_sound jump() {
    synth_sound s = synth_mono(LO, 0.26);
    synth_rng rng{0x3001};
    thud(s.left, s.rate, 0, rng, 120, 0.02, 0.7);
    crunch(s.left, s.rate, 0, 0.07, rng, 30, 0.5);
    // clothes and air as the body rises
    synth_noise(s.left, s.rate, 0.02, 0.22, rng, {SYNTH_BANDPASS, 600, 1800, 1.2, 0.08, 0.05, 0.35});
    synth_finish(s, 0.45);
    return s;
}

synth_sound land() {
    synth_sound s = synth_mono(LO, 0.3);
    synth_rng rng{0x3002};
    // Lower and longer than the thud in jump (85 Hz against 120), so that landing feels heavier
    // than taking off. The second, lighter thud 30 ms later is the other foot.
    thud(s.left, s.rate, 0, rng, 85, 0.035, 1.0);
    crunch(s.left, s.rate, 0.002, 0.14, rng, 55, 0.55);
    thud(s.left, s.rate, 0.03, rng, 120, 0.015, 0.35);
    synth_finish(s, 0.55);
    return s;
}

synth_sound waterjump() {
    synth_sound s = synth_mono(LO, 0.42);
    synth_rng rng{0x3003};
    // The splash draws from rng before the low push does, so swapping these two calls would change
    // the sound even though both start at time 0.
    splash(s.left, s.rate, 0, 0.34, rng, 0.9);
    synth_noise(s.left, s.rate, 0.0, 0.1, rng, {SYNTH_LOWPASS, 500, 250, 0.8, 0.003, 0.03, 0.5});
    synth_finish(s, 0.5);
    return s;
}

synth_sound waterland() {
    synth_sound s = synth_mono(LO, 0.55);
    synth_rng rng{0x3004};
    // The low body is longer and stronger than in waterjump, 0.2 s at gain 1.0, and sweeps down to
    // 150 Hz for a deeper plunge.
    synth_noise(s.left, s.rate, 0, 0.2, rng, {SYNTH_LOWPASS, 600, 150, 0.9, 0.002, 0.05, 1.0});
    splash(s.left, s.rate, 0.02, 0.5, rng, 1.0);
    synth_finish(s, 0.55);
    return s;
}

synth_sound explode() {
    synth_sound s = synth_stereo(HI, 1.7);
    for (int ch = 0; ch < 2; ch++) {
        synth_buf& b = ch ? s.right : s.left;
        synth_rng rng{0x4000u + ch * 31u};  // separate noise per side: a wide, enveloping blast
        synth_noise(b, s.rate, 0, 0.03, rng, {SYNTH_HIGHPASS, 1200, 600, 0.7, 0.0003, 0.008, 1.1});
        // Closing the low-pass from 4500 to 250 Hz turns the bright flash into a dull roar; the
        // next layer carries on below it as a slow rumble.
        synth_noise(b, s.rate, 0, 1.2, rng, {SYNTH_LOWPASS, 4500, 250, 0.9, 0.002, 0.22, 1.0});
        synth_noise(b, s.rate, 0.05, 1.6, rng, {SYNTH_LOWPASS, 260, 90, 1.2, 0.05, 0.45, 0.7});
        synth_grains(b, s.rate, 0.1, 1.2, rng, {80, 0.012, 900, 4000, 1.5, 1.0, 0.4});
    }
    // The lowest tone is rendered once and added equally to both sides, so the bass stays centred
    // while the noise above it differs from left to right.
    synth_buf sub(s.left.size(), 0.0f);
    synth_tone_shape low;
    low.f0 = 70;
    low.f1 = 30;
    low.harmonics = {1.0, 0.3};
    low.attack = 0.004;
    low.tau = 0.28;
    low.release = 0.1;
    low.gain = 0.7;
    synth_tone(sub, s.rate, 0, 1.4, low);
    for (size_t i = 0; i < sub.size(); i++) {
        s.left[i] += sub[i];
        s.right[i] += sub[i];
    }
    // Saturation must come after all layers are mixed, since it bends their sum, and before the
    // last synth_finish, which sets the real output peak.
    synth_saturate(s, 1.8);
    synth_finish(s, 0.89);
    return s;
}

synth_sound waterexplode() {
    synth_sound s = synth_stereo(HI, 1.8);
    for (int ch = 0; ch < 2; ch++) {
        synth_buf& b = ch ? s.right : s.left;
        synth_rng rng{0x4100u + ch * 17u};
        // Starts at 900 Hz where the dry blast starts at 4500, and that missing top is what makes
        // it sound submerged.
        synth_noise(b, s.rate, 0, 0.6, rng, {SYNTH_LOWPASS, 900, 120, 1.0, 0.004, 0.12, 1.0});  // muffled
        splash(b, s.rate, 0.12, 1.1, rng, 0.9);
        synth_grains(b, s.rate, 0.5, 1.2, rng, {70, 0.015, 1200, 5000, 2, 0.5, 0.3});  // falling spray
    }
    synth_buf sub(s.left.size(), 0.0f);
    synth_tone_shape low;
    // No harmonics are set, so the default single sine is used: a purer and lower thump than in
    // explode.
    low.f0 = 48;
    low.f1 = 28;
    low.attack = 0.01;
    low.tau = 0.25;
    low.release = 0.1;
    low.gain = 1.0;
    synth_tone(sub, s.rate, 0, 1.0, low);
    for (size_t i = 0; i < sub.size(); i++) {
        s.left[i] += sub[i];
        s.right[i] += sub[i];
    }
    synth_saturate(s, 1.5);
    synth_finish(s, 0.85);
    return s;
}

synth_sound grenadebounce() {
    synth_sound s = synth_mono(LO, 0.18);
    synth_rng rng{0x4200};
    thud(s.left, s.rate, 0, rng, 160, 0.01, 0.6);
    // Drawn without rng and started 1 ms after the thud. The longest partial would ring for 0.21
    // s, so the 0.18 s buffer trims its last, nearly silent part.
    synth_ring(s.left, s.rate, 0.001, {{1870, 0.03, 1.0}, {2960, 0.02, 0.6}, {4420, 0.012, 0.4}}, 0.6);
    synth_finish(s, 0.5);
    return s;
}

synth_sound pin() {
    synth_sound s = synth_mono(HI, 0.4);
    synth_rng rng{0x4300};
    slide(s.left, s.rate, 0, 0.06, rng, 5000, 6500, 0.6);  // pin drawn out of the fuse
    // Starts at 0.06 s, just as the slide ends, together with the click below, so the three read
    // as one movement. The 90 ms partial still has about 2% of its level when the buffer ends, and
    // synth_finish fades that out.
    synth_ring(s.left, s.rate, 0.06, {{3150, 0.09, 1.0}, {5080, 0.05, 0.5}, {7400, 0.03, 0.3}}, 0.5);
    click(s.left, s.rate, 0.06, 2200, 0.004, 0.7);  // ring clearing the spoon
    synth_finish(s, 0.45);
    return s;
}

synth_sound fallhurt() {
    synth_sound s = synth_mono(LO, 0.55);
    synth_rng rng{0x4400};
    thud(s.left, s.rate, 0, rng, 75, 0.045, 1.0);
    crunch(s.left, s.rate, 0, 0.15, rng, 60, 0.5);
    // The voice enters 40 ms after the impact, as a reaction to it, and drops from 150 to 105 Hz.
    voice(s.left, s.rate, 0.04, 0.32, rng, 150, 105, 650, 1100, 0.9);  // "oof"
    synth_finish(s, 0.7);
    return s;
}

synth_sound pickup() {
    synth_sound s = synth_mono(HI, 0.55);
    // A rising C major arpeggio, from C6 up to C7.
    const double notes[] = {1046.5, 1318.5, 1568.0, 2093.0};
    for (int i = 0; i < 4; i++) {
        synth_tone_shape bell;
        bell.f0 = bell.f1 = notes[i];
        // Only the 1st, 3rd and 5th harmonics sound; the zeros hold the places of the even ones.
        bell.harmonics = {1.0, 0.0, 0.25, 0.0, 0.08};
        bell.attack = 0.003;
        bell.tau = 0.12;
        bell.release = 0.03;
        bell.gain = 0.5;
        // Notes start 70 ms apart and each lasts to the end of the buffer, so they overlap into a
        // chord. The last starts at 0.21 s and gets 0.34 s.
        synth_tone(s.left, s.rate, i * 0.07, 0.55 - i * 0.07, bell);
    }
    synth_finish(s, 0.55);
    return s;
}

// Brass: harmonics that grow brighter as the note swells.
void brass(synth_buf& b, int rate, double t0, double dur, double freq, double detune, double gain) {
    synth_tone_shape t;
    // detune is a fraction of the pitch: 0.002 moves 261.6 Hz to about 262.1.
    t.f0 = t.f1 = freq * (1 + detune);
    t.harmonics = {1.0, 0.8, 0.62, 0.45, 0.32, 0.22, 0.15, 0.1, 0.06, 0.04};
    t.attack = 0.06;
    // Holds the note at full level, so only the release ends it. In a note shorter than the 0.25 s
    // release, the release already acts from the first sample.
    t.tau = 0;
    t.release = 0.25;
    t.vibrato = 0.004;
    t.gain = gain;
    synth_tone(b, rate, t0, dur, t);
}

synth_sound horn() {
    synth_sound s = synth_stereo(HI, 1.5);
    const double chord[] = {261.6, 329.6, 392.0, 523.3};
    for (int ch = 0; ch < 2; ch++) {
        synth_buf& b = ch ? s.right : s.left;
        // Each player's delay is taken off its length, so they enter apart but all stop at 1.45 s.
        // The last one enters at 36 ms on the left and 72 ms on the right. Detuning runs from 0.2%
        // to 0.8%, flat on the left and sharp on the right, which widens the chord.
        for (int i = 0; i < 4; i++)  // players slightly apart, as a small brass section
            brass(b, s.rate, 0.012 * i * (ch + 1), 1.45 - 0.012 * i * (ch + 1), chord[i],
                  (ch ? 1 : -1) * 0.002 * (i + 1), 0.3);
        // Filtering the whole channel is possible here because it holds nothing but the brass.
        synth_filter(b, SYNTH_LOWPASS, s.rate, 3200, 0.7);
    }
    synth_finish(s, 0.75);
    return s;
}

synth_sound semishoot() {
    synth_sound s = synth_mono(HI, 0.75);
    synth_rng rng{0x5000};
    // The values follow shot_shape: crack, then body, boom and tail as frequency and decay.
    gunshot(s.left, s.rate, rng, {0.7, 1800, 0.045, 140, 0.06, 1600, 0.16}, 1.0);
    synth_saturate(s, 2.2);
    synth_finish(s, 0.89);
    return s;
}

synth_sound smgshoot() {
    synth_sound s = synth_mono(HI, 0.4);
    synth_rng rng{0x5001};
    // Compared with semishoot, every frequency is higher and every decay shorter, for a lighter
    // and snappier shot that also has died down sooner when fired in quick succession.
    gunshot(s.left, s.rate, rng, {0.9, 2400, 0.028, 180, 0.035, 2200, 0.08}, 1.0);
    synth_saturate(s, 2.5);
    synth_finish(s, 0.89);
    return s;
}

synth_sound shotgunshoot() {
    synth_sound s = synth_stereo(HI, 0.95);
    for (int ch = 0; ch < 2; ch++) {
        // Different seeds make the noise differ between the ears, while the boom, which uses no
        // noise, is identical on both and stays centred.
        synth_rng rng{0x5002u + ch * 5u};
        gunshot(ch ? s.right : s.left, s.rate, rng, {0.6, 1100, 0.07, 95, 0.1, 1000, 0.25}, 1.0);
    }
    synth_saturate(s, 2);
    synth_finish(s, 0.89);
    return s;
}

// The times are absolute seconds on one timeline, so a step can be moved without touching the
// others. The thud and the click at 0.5 s share a start so that they merge into one weighty
// contact; the gap before them is the hand fetching the magazine.
synth_sound semireload() {
    synth_sound s = synth_mono(LO, 1.15);
    synth_rng rng{0x5100};
    click(s.left, s.rate, 0.03, 1900, 0.006, 0.7);             // magazine catch
    slide(s.left, s.rate, 0.06, 0.12, rng, 2200, 1500, 0.25);  // magazine out
    thud(s.left, s.rate, 0.5, rng, 200, 0.012, 0.4);           // new magazine seated
    click(s.left, s.rate, 0.5, 1300, 0.01, 0.9);
    click(s.left, s.rate, 0.82, 2400, 0.005, 0.6);  // bolt back
    slide(s.left, s.rate, 0.84, 0.08, rng, 3000, 2000, 0.3);
    click(s.left, s.rate, 0.98, 1600, 0.008, 0.9);  // bolt home
    synth_finish(s, 0.5);
    return s;
}

synth_sound smgreload() {
    synth_sound s = synth_mono(LO, 1.0);
    synth_rng rng{0x5101};
    click(s.left, s.rate, 0.02, 2100, 0.005, 0.7);
    slide(s.left, s.rate, 0.05, 0.1, rng, 2500, 1800, 0.25);
    // Click and thud share this start, as in semireload, but the whole sequence is shorter and
    // slightly higher in pitch.
    click(s.left, s.rate, 0.45, 1500, 0.008, 0.9);  // magazine in
    thud(s.left, s.rate, 0.45, rng, 220, 0.01, 0.3);
    click(s.left, s.rate, 0.75, 2600, 0.004, 0.6);  // charging handle back
    click(s.left, s.rate, 0.86, 1800, 0.007, 1.0);  // and released
    synth_finish(s, 0.5);
    return s;
}

synth_sound shotgunreload() {
    synth_sound s = synth_mono(LO, 0.5);
    synth_rng rng{0x5102};
    // Runs from 0.02 to 0.11 s, ending where the click and thud start, so the shell seems to stop
    // against something.
    slide(s.left, s.rate, 0.02, 0.09, rng, 1600, 2400, 0.3);  // shell pushed past the gate
    click(s.left, s.rate, 0.11, 1250, 0.01, 0.9);
    thud(s.left, s.rate, 0.11, rng, 180, 0.008, 0.3);
    synth_finish(s, 0.5);
    return s;
}

synth_sound cock() {
    synth_sound s = synth_mono(LO, 0.42);
    synth_rng rng{0x5103};
    click(s.left, s.rate, 0.01, 1700, 0.008, 0.9);  // back
    // The band rises from 1400 to 2600 Hz and stops 40 ms before the forward click, which leaves a
    // short gap between the two strokes.
    slide(s.left, s.rate, 0.02, 0.1, rng, 1400, 2600, 0.35);
    click(s.left, s.rate, 0.16, 1400, 0.012, 1.0);  // forward, locked
    thud(s.left, s.rate, 0.16, rng, 240, 0.01, 0.3);
    synth_finish(s, 0.55);
    return s;
}

synth_sound hitground() {
    synth_sound s = synth_mono(LO, 0.22);
    synth_rng rng{0x5200};
    thud(s.left, s.rate, 0, rng, 130, 0.02, 0.8);
    // Grains up to 3500 Hz over a 130 Hz thud: duller than the boot gravel in crunch, which
    // reaches 6000 Hz, so it sounds like loose earth.
    synth_grains(s.left, s.rate, 0.005, 0.14, rng, {40, 0.01, 800, 3500, 1.5, 1.5, 0.6});
    synth_finish(s, 0.6);
    return s;
}

synth_sound hitplayer() {
    synth_sound s = synth_mono(LO, 0.2);
    synth_rng rng{0x5201};
    thud(s.left, s.rate, 0, rng, 95, 0.025, 1.0);
    // A short mid-band slap on top of the low thud. There are no grains or ringing partials here,
    // which sets it apart from hitground and whack.
    synth_noise(s.left, s.rate, 0, 0.06, rng, {SYNTH_BANDPASS, 900, 500, 1.0, 0.001, 0.015, 0.5});
    synth_finish(s, 0.65);
    return s;
}

synth_sound build() {
    synth_sound s = synth_mono(LO, 0.2);
    synth_rng rng{0x5202};
    synth_ring(s.left, s.rate, 0, {{310, 0.03, 1.0}, {640, 0.018, 0.5}, {1270, 0.008, 0.3}}, 0.8);  // a wooden knock
    // A 20 ms tick of noise gives the knock a hard contact; the partials alone would sound softer.
    synth_noise(s.left, s.rate, 0, 0.02, rng, {SYNTH_BANDPASS, 2500, 2000, 1.0, 0.0005, 0.004, 0.6});
    synth_finish(s, 0.5);
    return s;
}

synth_sound woosh() {
    synth_sound s = synth_mono(LO, 0.3);
    synth_rng rng{0x5203};
    synth_buf up(s.left.size(), 0.0f), down(s.left.size(), 0.0f);
    // Rises for 0.14 of its 0.15 s and then holds, so it is loudest just as the second half takes
    // over.
    synth_noise(up, s.rate, 0, 0.15, rng, {SYNTH_BANDPASS, 350, 1700, 1.8, 0.14, 0, 0.8});
    // Begins 10 ms before the first half ends and at the 1700 Hz it reached, so the sweep turns
    // round without a gap.
    synth_noise(down, s.rate, 0.14, 0.16, rng, {SYNTH_BANDPASS, 1700, 500, 1.8, 0.005, 0.05, 0.8});
    for (size_t i = 0; i < s.left.size(); i++)
        s.left[i] = up[i] + down[i];
    synth_finish(s, 0.45);
    return s;
}

synth_sound whack() {
    synth_sound s = synth_mono(LO, 0.25);
    synth_rng rng{0x5204};
    // The high-passed tick lasts only 8 ms and marks the contact; the thud and the ring start at
    // the same instant to carry the weight.
    synth_noise(s.left, s.rate, 0, 0.008, rng, {SYNTH_HIGHPASS, 2000, 2000, 0.7, 0.0002, 0.002, 0.8});
    thud(s.left, s.rate, 0, rng, 100, 0.03, 1.0);
    synth_ring(s.left, s.rate, 0, {{235, 0.05, 0.6}, {590, 0.025, 0.3}}, 0.6);  // the spade's blade rings
    synth_finish(s, 0.75);
    return s;
}

synth_sound death() {
    synth_sound s = synth_mono(LO, 0.8);
    synth_rng rng{0x5300};
    // Falls about an octave, from 175 to 85 Hz, over 0.7 s. Its formants are lower than those in
    // fallhurt, which makes the vowel darker.
    voice(s.left, s.rate, 0, 0.7, rng, 175, 85, 560, 950, 1.0);                                     // a falling groan
    synth_noise(s.left, s.rate, 0.45, 0.3, rng, {SYNTH_BANDPASS, 1200, 700, 0.8, 0.05, 0.1, 0.1});  // breath
    synth_finish(s, 0.7);
    return s;
}

synth_sound beep(double freq) {
    synth_sound s = synth_mono(LO, 0.13);
    synth_tone_shape t;
    t.f0 = t.f1 = freq;
    t.harmonics = {1.0, 0.08};
    // tau keeps its default of 0, so the beep holds level between its 4 ms rise and 20 ms release;
    // those two ramps keep it from clicking.
    t.attack = 0.004;
    t.release = 0.02;
    t.gain = 1;
    synth_tone(s.left, s.rate, 0, 0.13, t);
    // The lowest peak of all the recipes, since a steady tone sounds louder than a short knock
    // with the same peak.
    synth_finish(s, 0.25);
    return s;
}

synth_sound switch_tool() {
    synth_sound s = synth_mono(LO, 0.14);
    synth_rng rng{0x5400};
    synth_noise(s.left, s.rate, 0, 0.1, rng, {SYNTH_BANDPASS, 1200, 2400, 1.0, 0.02, 0.03, 0.3});  // cloth
    // The two clicks fall on either side of the cloth noise's loudest point at 20 ms, the first as
    // the old tool goes and the second as the new one is in hand.
    click(s.left, s.rate, 0.015, 2600, 0.004, 0.7);
    click(s.left, s.rate, 0.06, 1900, 0.006, 0.8);
    synth_finish(s, 0.45);
    return s;
}

synth_sound empty() {
    synth_sound s = synth_mono(LO, 0.1);
    // Uses only partials, so no seed is needed.
    click(s.left, s.rate, 0.003, 2700, 0.004, 1.0);  // hammer falling on nothing
    synth_finish(s, 0.5);
    return s;
}

synth_sound intro() {
    synth_sound s = synth_stereo(HI, 2.1);
    // a rising call, then the held chord
    const double call[] = {392.0, 523.3, 659.3, 784.0};
    // The music is rendered once into a single buffer, which then feeds both sides and all the
    // echoes.
    synth_buf dry(s.left.size(), 0.0f);
    // These 0.2 s notes are shorter than the brass release, so they never reach full gain: at the
    // end of the 0.06 s rise the release factor is 0.14 / 0.25, or 0.56. That keeps the call
    // lighter than its gain of 0.5 suggests.
    for (int i = 0; i < 4; i++)
        brass(dry, s.rate, i * 0.16, 0.2, call[i], 0, 0.5);
    const double chord[] = {523.3, 659.3, 784.0, 1046.5};
    // Each chord note is 0.15% sharper than the one before, which adds a slow shimmer. The chord
    // ends at 2.06 s, just inside the buffer.
    for (int i = 0; i < 4; i++)
        brass(dry, s.rate, 0.66, 1.4, chord[i], 0.0015 * i, 0.28);
    // Must come before the copies below, so that both sides and the echoes share the softened
    // sound.
    synth_filter(dry, SYNTH_LOWPASS, s.rate, 4000, 0.7);
    // a hall: early reflections arrive first on one side, then the other
    s.left = dry;
    s.right = dry;
    // The arrivals alternate: left at 0.11 s, right at 0.17 and 0.23, left again at 0.29, with the
    // later pair at half level. All of them read dry instead of the channel being built, so no
    // echo is echoed again.
    synth_echo(s.left, dry, s.rate, 0.11, 0.3);
    synth_echo(s.right, dry, s.rate, 0.17, 0.3);
    synth_echo(s.left, dry, s.rate, 0.29, 0.15);
    synth_echo(s.right, dry, s.rate, 0.23, 0.15);
    synth_finish(s, 0.75);
    return s;
}

synth_sound debris() {
    synth_sound s = synth_stereo(LO, 1.3);
    for (int ch = 0; ch < 2; ch++) {
        synth_buf& b = ch ? s.right : s.left;
        // Each side has its own seed, so the blocks fall in different places left and right.
        synth_rng rng{0x5500u + ch * 101u};
        synth_noise(b, s.rate, 0, 1.25, rng, {SYNTH_LOWPASS, 300, 120, 1.0, 0.08, 0.4, 0.8});  // rumble
        // The grains start at once and thin out over 1.15 s, above a rumble that needs 80 ms to
        // build.
        synth_grains(b, s.rate, 0, 1.15, rng, {90, 0.015, 500, 3000, 1.8, 0.8, 0.7});          // blocks grinding
        for (int i = 0; i < 6; i++)
            thud(b, s.rate, rng.uniform(0.05f, 0.9f), rng, rng.uniform(90, 160), 0.02, 0.4);
    }
    synth_finish(s, 0.8);
    return s;
}

synth_sound bounce() {
    synth_sound s = synth_mono(LO, 0.32);
    synth_rng rng{0x5600};
    // At 70 Hz this is the lowest thud of all the recipes, for a large, heavy block.
    thud(s.left, s.rate, 0, rng, 70, 0.05, 1.0);
    synth_grains(s.left, s.rate, 0.01, 0.25, rng, {45, 0.012, 600, 3000, 1.5, 1.2, 0.5});
    synth_finish(s, 0.7);
    return s;
}

synth_sound impact() {
    synth_sound s = synth_mono(LO, 0.22);
    synth_rng rng{0x5700};
    synth_noise(s.left, s.rate, 0, 0.01, rng, {SYNTH_HIGHPASS, 3000, 3000, 0.7, 0.0002, 0.003, 0.9});
    synth_grains(s.left, s.rate, 0.002, 0.08, rng, {20, 0.008, 1200, 5000, 1.5, 1.5, 0.6});
    synth_tone_shape whine;  // a ricochet's falling whine
    // Falls by an octave over 0.2 s and starts 10 ms after the hit, so the crack is heard first.
    // It ends at 0.21 s, just inside the buffer.
    whine.f0 = 3400;
    whine.f1 = 1700;
    whine.attack = 0.004;
    whine.tau = 0.05;
    whine.release = 0.03;
    whine.gain = 0.25;
    synth_tone(s.left, s.rate, 0.01, 0.2, whine);
    synth_finish(s, 0.6);
    return s;
}

// name becomes the file name without its extension, so it must be unique or a later entry would
// overwrite an earlier file. make is a plain function pointer: the lambdas below convert to it
// only because they capture nothing, and they serve to fix a variant or pitch.
struct recipe {
    const char* name;
    synth_sound (*make)();
};

// Order decides only the order of writing. Recipes share no state, so an entry can be added, moved
// or removed without altering the other files.
const recipe RECIPES[] = {
    {"footstep1", [] { return footstep(0); }},
    {"footstep2", [] { return footstep(1); }},
    {"footstep3", [] { return footstep(2); }},
    {"footstep4", [] { return footstep(3); }},
    {"wade1", [] { return wade(0); }},
    {"wade2", [] { return wade(1); }},
    {"wade3", [] { return wade(2); }},
    {"wade4", [] { return wade(3); }},
    {"jump", jump},
    {"land", land},
    {"waterjump", waterjump},
    {"waterland", waterland},
    {"explode", explode},
    {"waterexplode", waterexplode},
    {"grenadebounce", grenadebounce},
    {"pin", pin},
    {"fallhurt", fallhurt},
    {"pickup", pickup},
    {"horn", horn},
    {"semishoot", semishoot},
    {"semireload", semireload},
    {"smgshoot", smgshoot},
    {"smgreload", smgreload},
    {"shotgunshoot", shotgunshoot},
    {"shotgunreload", shotgunreload},
    {"cock", cock},
    {"hitground", hitground},
    {"hitplayer", hitplayer},
    {"build", build},
    {"woosh", woosh},
    {"whack", whack},
    {"death", death},
    {"beep1", [] { return beep(880.0); }},
    {"beep2", [] { return beep(1318.5); }},
    {"switch", switch_tool},
    {"empty", empty},
    {"intro", intro},
    {"debris", debris},
    {"bounce", bounce},
    {"impact", impact},
};

}  // namespace

// Returns 2 for wrong usage, 1 when a file cannot be written and 0 on success, so a build script
// can tell them apart.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    // The result is not checked because the folder may already exist. It does not create missing
    // parents; if there is no usable folder, the first write below fails and reports it.
    mkdir(dir.c_str(), 0755);
    for (const recipe& r : RECIPES) {
        std::string path = dir + "/" + r.name + ".wav";
        // Stops at the first failure and leaves the files written so far in place.
        if (!synth_write_wav(r.make(), path)) {
            std::fprintf(stderr, "wavgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
