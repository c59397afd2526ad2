/*
 * Builds short sound effects sample by sample and encodes them as WAV bytes. sounds_build() calls
 * a function for each effect; that function fills a Synth buffer by adding layers, then returns a
 * SoundAsset, through mono() except for the stereo intro(). A layer is a function of time, and the
 * filters, phase counters and Rng it captures by reference advance as the buffer is walked. Noise
 * layers of one effect draw from the same Rng, so reordering, lengthening or removing one changes
 * the noise in those after it. wav_encode() is a separate step that turns a finished asset into
 * bytes.
 */
#include "sounds.h"

#include "image.h"  // Rng

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr float TAU = 6.2831853f;

// ------------------------------------------------------------------ building blocks

struct Lowpass {  // one pole
    float a, y = 0;
    // The coefficient is the share of the gap to the input closed per sample. At 900 Hz and a rate
    // of 22050 it is 1 - exp(-0.256), about 0.23.
    Lowpass(float cutoff, int rate) : a(1.0f - std::exp(-TAU * cutoff / rate)) {}
    // The output is also the filter's memory, so call it once per sample, in order, and give each
    // signal its own instance.
    float operator()(float x) { return y += a * (x - y); }
};

// Keeps what the low-pass removes: the input minus its smoothed copy.
struct Highpass {
    Lowpass lp;
    Highpass(float cutoff, int rate) : lp(cutoff, rate) {}
    float operator()(float x) { return x - lp(x); }
};

struct Bandpass {  // RBJ biquad, constant peak gain
    // The middle feed-forward coefficient of this band-pass is zero, so there is no b1. The x and
    // y fields hold the last two inputs and outputs.
    float b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    Bandpass(float f, float q, int rate) { set(f, q, rate); }
    // Replaces the coefficients but leaves the history alone, so a sound can be retuned while it
    // plays without restarting the filter.
    void set(float f, float q, int rate) {
        float w = TAU * f / rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    }
    float operator()(float x) {
        float y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        // Older values must move first: x2 takes x1 before x1 is overwritten, and likewise for y.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// Attack then exponential decay; t in seconds.
float env(float t, float attack, float decay) {
    // Synth::add can pass a slightly negative time because it rounds the start down to a whole
    // sample. A start of 0.07 s is sample 1543.5, so the first call is for sample 1543, about
    // 0.00002 s early.
    if (t < 0) return 0;
    if (t < attack) return t / attack;
    // decay is the time taken to fall to 1/e, about 37%, counted from the end of the attack. The
    // level nears zero but never cuts off, so layers that must stop test t themselves.
    return std::exp(-(t - attack) / decay);
}

struct Synth {
    int rate;
    std::vector<float> buf;
    Synth(int r, float seconds) : rate(r), buf(size_t(r * seconds), 0.0f) {}
    float t(size_t i) const { return float(i) / rate; }
    // Adds f(t) for t from start (seconds) to the end of the buffer.
    void add(float start, const std::function<float(float)>& f) {
        // Mixes into what is already there and calls f once per sample in rising time, which
        // stateful layers depend on. f is not kept after the call, so lambdas may capture locals
        // by reference. A negative start begins at sample 0 but with t already above zero, so the
        // layer is joined partway through.
        for (size_t i = size_t(std::max(0.0f, start) * rate); i < buf.size(); i++) buf[i] += f(t(i) - start);
    }
    void normalize(float peak) {
        float m = 0;
        for (float v : buf) m = std::max(m, std::fabs(v));
        // A silent buffer has no peak to scale by and is left as it is, which avoids dividing by
        // zero.
        if (m > 0)
            for (float& v : buf) v *= peak / m;
    }
    // Short fades at both ends so no sound starts or stops with a click.
    void fade(float in_s = 0.001f, float out_s = 0.01f) {
        // At 22050 Hz the defaults give 22 samples in and 220 out. The first and last samples
        // become exactly zero, and the loops also stop at the buffer size, so a very short sound
        // is handled.
        size_t n_in = size_t(in_s * rate), n_out = size_t(out_s * rate);
        for (size_t i = 0; i < n_in && i < buf.size(); i++) buf[i] *= float(i) / n_in;
        for (size_t i = 0; i < n_out && i < buf.size(); i++) buf[buf.size() - 1 - i] *= float(i) / n_out;
    }
};

// Finishes an effect in place, then copies the buffer into the asset. Normalising comes first, so
// layer amplitudes matter only relative to each other and peak sets the final level. The fade can
// only lower samples, so peak remains the upper limit.
SoundAsset mono(const std::string& name, Synth& s, float peak) {
    s.normalize(peak);
    s.fade();
    return {"wav/" + name + ".wav", s.rate, 1, s.buf};
}

// ------------------------------------------------------------------ the sounds

// Noise through a low-pass with a fast decay: the thud shared by steps,
// landings and impacts.
void thud(Synth& s, Rng& rng, float start, float cutoff, float decay, float body_hz, float amp) {
    // Two one-pole filters in series cut the highs more steeply than one would.
    Lowpass lp(cutoff, s.rate), lp2(cutoff, s.rate);
    s.add(start, [&, amp](float t) {
        float n = lp2(lp(rng.signed_unit()));
        // The factor on t bends the pitch down: the momentary frequency is body_hz * (1 - 0.6t),
        // so a 55 Hz body has dropped to 38.5 Hz after half a second.
        float body = std::sin(TAU * body_hz * t * (1.0f - 0.3f * t)) * env(t, 0.002f, decay * 0.8f);
        return amp * (n * 3.0f * env(t, 0.002f, decay) + 0.6f * body);
    });
}

SoundAsset footstep(int n) {
    // A seed per variant gives each step its own noise while keeping it repeatable.
    Rng rng(100 + n);
    Synth s(22050, 0.16f);
    // Higher variants are brighter: n = 1 gives a 820 Hz cutoff and a 78 Hz body, n = 4 gives 1180
    // Hz and 102 Hz.
    thud(s, rng, 0.0f, 700.0f + 120.0f * n, 0.025f, 70.0f + 8.0f * n, 1.0f);
    // Grit of the ground under the sole.
    Bandpass bp(2500.0f + 300.0f * n, 1.2f, s.rate);
    s.add(0.008f, [&](float t) { return 0.25f * bp(rng.signed_unit()) * env(t, 0.003f, 0.02f); });
    return mono("footstep" + std::to_string(n), s, 0.35f);
}

// Water: band-passed noise whose centre wanders, plus a few bubbles.
void splash(Synth& s, Rng& rng, float start, float len, float decay, float amp, int bubbles) {
    Bandpass bp(900.0f, 0.8f, s.rate);
    // Counts samples so the filter is retuned on the first one and then every 32nd, which saves a
    // sine, cosine and exponential on the rest. The centre starts at 1450 Hz, swings between 1000
    // and 1900 Hz, and settles towards 1000 Hz.
    int i = 0;
    s.add(start, [&, amp](float t) {
        if ((i++ & 31) == 0)
            bp.set(700.0f + 900.0f * (0.5f + 0.5f * std::sin(t * 37.0f)) * std::exp(-t * 3.0f) + 300.0f, 0.9f,
                   s.rate);
        // After len the noise is neither filtered nor drawn, so the Rng stops advancing here and
        // the bubbles below take the next values.
        return t > len ? 0.0f : amp * bp(rng.signed_unit()) * env(t, 0.01f, decay);
    });
    for (int b = 0; b < bubbles; b++) {
        // The two draws sit in separate declarators, which are evaluated left to right, so the
        // start time always gets the first.
        float at = start + 0.03f + rng.unit() * len * 0.8f, f0 = 500.0f + rng.unit() * 900.0f;
        // Bubbles rise in pitch as f0 * (1 + 4t): one at 500 Hz reaches 600 Hz after 0.05 s.
        s.add(at, [=](float t) {
            return 0.25f * amp * std::sin(TAU * f0 * t * (1.0f + 2.0f * t)) * env(t, 0.002f, 0.03f);
        });
    }
}

SoundAsset wade(int n) {
    Rng rng(200 + n);
    Synth s(22050, 0.4f);
    // Later variants ring longer and bubble more, from 4 bubbles for n = 1 to 7 for n = 4.
    splash(s, rng, 0.0f, 0.35f, 0.09f + 0.01f * n, 1.0f, 3 + n);
    return mono("wade" + std::to_string(n), s, 0.4f);
}

SoundAsset jump() {
    Rng rng(301);
    Synth s(22050, 0.25f);
    thud(s, rng, 0.0f, 500.0f, 0.03f, 90.0f, 0.8f);
    Bandpass bp(1200.0f, 0.7f, s.rate);  // cloth rustle
    s.add(0.0f, [&](float t) { return 0.4f * bp(rng.signed_unit()) * env(t, 0.04f, 0.06f); });
    return mono("jump", s, 0.4f);
}

SoundAsset land() {
    Rng rng(302);
    Synth s(22050, 0.3f);
    thud(s, rng, 0.0f, 450.0f, 0.05f, 60.0f, 1.0f);
    // A quieter, brighter second hit 20 ms later keeps the landing from sounding like a single
    // step.
    thud(s, rng, 0.02f, 900.0f, 0.02f, 80.0f, 0.4f);
    return mono("land", s, 0.55f);
}

SoundAsset waterjump() {
    Rng rng(303);
    Synth s(22050, 0.55f);
    splash(s, rng, 0.0f, 0.5f, 0.12f, 1.0f, 6);
    return mono("waterjump", s, 0.5f);
}

SoundAsset waterland() {
    Rng rng(304);
    Synth s(22050, 0.7f);
    thud(s, rng, 0.0f, 300.0f, 0.04f, 55.0f, 0.6f);
    splash(s, rng, 0.01f, 0.65f, 0.16f, 1.0f, 9);
    return mono("waterland", s, 0.6f);
}

SoundAsset explosion(bool water) {
    Rng rng(water ? 402 : 401);
    Synth s(22050, water ? 1.6f : 1.8f);
    // Crack: very short broadband burst.
    if (!water) s.add(0.0f, [&](float t) { return 1.2f * rng.signed_unit() * env(t, 0.0005f, 0.012f); });
    // Body: rumbling low noise that darkens as it fades.
    Lowpass a(water ? 350.0f : 900.0f, s.rate), b(water ? 250.0f : 500.0f, s.rate), c(160.0f, s.rate);
    s.add(0.0f, [&](float t) {
        // One noise sample feeds both bands, so the filters run on the same signal. The bright
        // band decays in 0.12 s and the low one in about half a second, which is what darkens the
        // sound.
        float n = rng.signed_unit();
        float bright = a(n) * env(t, 0.003f, 0.12f);
        float low = c(b(n)) * 4.0f * env(t, 0.01f, water ? 0.45f : 0.55f);
        float boom = std::sin(TAU * 42.0f * t * (1.0f - 0.2f * t)) * env(t, 0.005f, 0.25f);
        return bright * 1.5f + low * 2.2f + boom * 0.5f;
    });
    if (water) splash(s, rng, 0.05f, 1.4f, 0.35f, 0.8f, 16);
    return mono(water ? "waterexplode" : "explode", s, 0.9f);
}

// Metallic ring: a few inharmonic partials.
void ring(Synth& s, float start, float f0, float decay, float amp) {
    const float ratios[] = {1.0f, 2.76f, 5.40f, 8.93f};
    const float gains[] = {1.0f, 0.6f, 0.35f, 0.2f};
    for (int k = 0; k < 4; k++) {
        // Higher partials fade sooner, as k = 3 has its decay divided by 3.1. With a decay of 0.05
        // s the lowest partial keeps 50 ms and the highest gets about 16 ms.
        float f = f0 * ratios[k], g = gains[k] * amp, d = decay / (1.0f + k * 0.7f);
        s.add(start, [=](float t) { return g * std::sin(TAU * f * t) * env(t, 0.0005f, d); });
    }
}

SoundAsset grenadebounce() {
    Rng rng(501);
    Synth s(22050, 0.25f);
    ring(s, 0.0f, 1150.0f, 0.05f, 0.7f);
    thud(s, rng, 0.0f, 1500.0f, 0.01f, 200.0f, 0.5f);
    return mono("grenadebounce", s, 0.6f);
}

SoundAsset pin() {
    Rng rng(502);
    Synth s(22050, 0.35f);
    Bandpass bp(5000.0f, 2.0f, s.rate);  // scrape of the pin
    // The scrape ends at 0.08 s, exactly where the ring starts.
    s.add(0.0f, [&](float t) { return t < 0.08f ? 0.5f * bp(rng.signed_unit()) : 0.0f; });
    ring(s, 0.08f, 2200.0f, 0.08f, 0.8f);
    return mono("pin", s, 0.6f);
}

SoundAsset fallhurt() {
    Rng rng(503);
    Synth s(22050, 0.5f);
    thud(s, rng, 0.0f, 400.0f, 0.06f, 55.0f, 1.0f);
    // Grunt: a low buzzy tone that falls in pitch.
    Lowpass lp(900.0f, s.rate);
    float ph = 0;
    s.add(0.04f, [&](float t) {
        // Phase is accumulated in cycles because the pitch changes: each sample adds the current
        // frequency over the rate, falling from 150 Hz to 129 Hz at 0.35 s. The next line maps its
        // fractional part to a sawtooth from -1 to 1.
        ph += (150.0f - 60.0f * t) / s.rate;
        float saw = 2.0f * (ph - std::floor(ph)) - 1.0f;
        return t > 0.35f ? 0.0f : 0.5f * lp(saw) * env(t, 0.02f, 0.12f);
    });
    return mono("fallhurt", s, 0.6f);
}

// Simple tone with harmonics; used by chimes and beeps.
void tone(Synth& s, float start, float len, float f, float amp, float bright = 0.0f) {
    s.add(start, [=](float t) {
        // Must come before the envelope, whose release term would go negative past len. The
        // envelope rises over 4 ms and reaches zero at len over the last 10 ms.
        if (t > len) return 0.0f;
        float e = std::min(1.0f, t / 0.004f) * std::min(1.0f, (len - t) / 0.01f);
        return amp * e * (std::sin(TAU * f * t) + bright * std::sin(TAU * 2 * f * t) * 0.5f);
    });
}

SoundAsset pickup() {
    Synth s(22050, 0.45f);
    const float notes[] = {659.25f, 830.61f, 987.77f, 1318.5f};  // E major arpeggio
    for (int i = 0; i < 4; i++)
        s.add(i * 0.07f, [f = notes[i]](float t) {
            // Notes start 70 ms apart and overlap as they decay. The octave overtone dies faster,
            // so each note begins bright and turns pure.
            return std::sin(TAU * f * t) * env(t, 0.003f, 0.12f) +
                   0.3f * std::sin(TAU * 2 * f * t) * env(t, 0.003f, 0.05f);
        });
    return mono("pickup", s, 0.5f);
}

SoundAsset horn() {
    // Long two-note signal horn: band-limited sawtooth with gentle vibrato.
    Synth s(22050, 2.6f);
    Lowpass lp(1800.0f, s.rate), lp2(2400.0f, s.rate);
    float ph = 0;
    s.add(0.0f, [&](float t) {
        // The pitch jumps at 1.2 s, but since phase is accumulated the wave carries on from where
        // it was and does not click.
        float f = (t < 1.2f ? 220.0f : 277.18f) * (1.0f + 0.006f * std::sin(TAU * 5.0f * t));
        ph += f / s.rate;
        float saw = 2.0f * (ph - std::floor(ph)) - 1.0f;
        // Fades in over 80 ms, holds until 2.2 s and reaches zero at 2.5 s. The inner max keeps
        // the last 0.1 s silent instead of negative.
        float e = std::min(1.0f, t / 0.08f) * std::min(1.0f, std::max(0.0f, 2.5f - t) / 0.3f);
        return lp2(lp(saw)) * e;
    });
    return mono("horn", s, 0.7f);
}

// Gunshot: a sharp broadband crack, a body of filtered noise and a low boom.
SoundAsset gunshot(const std::string& name, uint64_t seed, float len, float crack_decay, float body_cut,
                   float body_decay, float boom_hz, float boom_amp, float peak) {
    Rng rng(seed);
    Synth s(22050, len);
    Highpass hp(1500.0f, s.rate);
    s.add(0.0f, [&](float t) { return 1.5f * hp(rng.signed_unit()) * env(t, 0.0003f, crack_decay); });
    Lowpass lp(body_cut, s.rate), lp2(body_cut * 1.5f, s.rate);
    s.add(0.0f, [&](float t) { return 2.0f * lp2(lp(rng.signed_unit())) * env(t, 0.001f, body_decay); });
    s.add(0.0f, [=](float t) {
        // The boom's frequency is boom_hz * (1 - t), so 80 Hz is 40 Hz after half a second. It
        // would reach zero at one second and climb again, so len should stay below that.
        return boom_amp * std::sin(TAU * boom_hz * t * (1.0f - 0.5f * t)) * env(t, 0.001f, body_decay * 1.3f);
    });
    // Echo off distant terrain.
    Lowpass el(600.0f, s.rate);
    // The echo is fresh noise, not a copy of the shot: duller, with a soft 20 ms onset and twice
    // the body's decay.
    s.add(0.12f, [&](float t) { return 0.5f * el(rng.signed_unit()) * env(t, 0.02f, body_decay * 2.0f); });
    return mono(name, s, peak);
}

// A metallic click: short band-passed noise with a ring.
void click(Synth& s, Rng& rng, float start, float f, float amp) {
    Bandpass bp(f, 3.0f, s.rate);
    s.add(start, [&, amp](float t) {
        return t > 0.05f ? 0.0f : amp * 3.0f * bp(rng.signed_unit()) * env(t, 0.0004f, 0.006f);
    });
    // The ring sits below the noise band: a click at 2600 Hz rings at 1170 Hz.
    ring(s, start, f * 0.45f, 0.015f, amp * 0.4f);
}

// Magazine out, magazine in, bolt or charging handle.
SoundAsset magazine_reload(const std::string& name, uint64_t seed, float len, const std::vector<float>& times,
                           float pitch) {
    Rng rng(seed);
    Synth s(22050, len);
    Bandpass slide(1800.0f * pitch, 1.0f, s.rate);
    for (size_t i = 0; i < times.size(); i++) {
        // Alternate clicks differ in pitch: 2600 Hz for even entries and 3100 Hz for odd ones,
        // before scaling by pitch.
        click(s, rng, times[i], (2600.0f + 500.0f * float(i % 2)) * pitch, 1.0f);
        // The slide begins 60 ms before its click and swells to full level as the click lands.
        // Times under 0.06 s would lose the start of it.
        s.add(times[i] - 0.06f,
              [&](float t) { return t > 0.06f ? 0.0f : 0.2f * slide(rng.signed_unit()) * (t / 0.06f); });
    }
    return mono(name, s, 0.5f);
}

SoundAsset cock() {
    Rng rng(611);
    Synth s(22050, 0.45f);
    Bandpass slide(1400.0f, 1.0f, s.rate);
    click(s, rng, 0.02f, 2000.0f, 1.0f);
    // The slide runs from 0.03 to 0.18 s, between the two clicks.
    s.add(0.03f,
          [&](float t) { return t > 0.15f ? 0.0f : 0.3f * slide(rng.signed_unit()) * env(t, 0.05f, 0.05f); });
    click(s, rng, 0.22f, 2400.0f, 1.2f);
    return mono("cock", s, 0.55f);
}

SoundAsset shotgunreload() {
    Rng rng(612);
    Synth s(22050, 0.5f);
    click(s, rng, 0.05f, 1600.0f, 0.8f);  // shell against the loading gate
    thud(s, rng, 0.07f, 1200.0f, 0.015f, 180.0f, 0.4f);
    click(s, rng, 0.28f, 2200.0f, 0.6f);  // shell seated
    return mono("shotgunreload", s, 0.5f);
}

SoundAsset hitground() {
    Rng rng(701);
    Synth s(22050, 0.18f);
    thud(s, rng, 0.0f, 1600.0f, 0.02f, 140.0f, 1.0f);
    Highpass hp(3000.0f, s.rate);
    s.add(0.0f, [&](float t) { return 0.5f * hp(rng.signed_unit()) * env(t, 0.0005f, 0.01f); });
    return mono("hitground", s, 0.55f);
}

SoundAsset hitplayer() {
    Rng rng(702);
    Synth s(22050, 0.22f);
    thud(s, rng, 0.0f, 500.0f, 0.035f, 95.0f, 1.0f);
    Bandpass bp(800.0f, 1.5f, s.rate);  // wet slap
    s.add(0.0f, [&](float t) { return 0.8f * bp(rng.signed_unit()) * env(t, 0.001f, 0.03f); });
    return mono("hitplayer", s, 0.65f);
}

SoundAsset build() {
    // A block set down: a hollow wooden knock.
    Rng rng(703);
    Synth s(22050, 0.2f);
    s.add(0.0f, [](float t) {
        return std::sin(TAU * 420.0f * t) * env(t, 0.001f, 0.03f) +
               0.5f * std::sin(TAU * 630.0f * t) * env(t, 0.001f, 0.018f);
    });
    thud(s, rng, 0.0f, 2000.0f, 0.008f, 300.0f, 0.4f);
    return mono("build", s, 0.55f);
}

SoundAsset woosh() {
    // A swing: band-passed noise sweeping up and back down.
    Rng rng(704);
    Synth s(22050, 0.32f);
    Bandpass bp(600.0f, 1.5f, s.rate);
    int i = 0;
    s.add(0.0f, [&](float t) {
        // Retuned every 16 samples, the centre climbs from 500 Hz to 2100 Hz at 0.15 s and returns
        // by 0.3 s.
        if ((i++ & 15) == 0)
            bp.set(500.0f + 1600.0f * std::sin(float(M_PI) * std::min(1.0f, t / 0.3f)), 1.6f, s.rate);
        // Squaring softens both ends of the swell. Holding the angle at pi after 0.3 s leaves the
        // rest silent.
        float e = std::sin(float(M_PI) * std::min(1.0f, t / 0.3f));
        return bp(rng.signed_unit()) * e * e;
    });
    return mono("woosh", s, 0.45f);
}

SoundAsset whack() {
    Rng rng(705);
    Synth s(22050, 0.35f);
    thud(s, rng, 0.0f, 900.0f, 0.03f, 110.0f, 1.0f);
    ring(s, 0.0f, 620.0f, 0.09f, 0.5f);
    return mono("whack", s, 0.65f);
}

SoundAsset death() {
    // A falling groan: buzzy tone through a vowel-like band-pass.
    Synth s(22050, 0.9f);
    Bandpass f1(700.0f, 2.0f, s.rate), f2(1150.0f, 3.0f, s.rate);
    float ph = 0;
    s.add(0.0f, [&](float t) {
        ph += (190.0f - 110.0f * t) / s.rate;
        float saw = 2.0f * (ph - std::floor(ph)) - 1.0f;
        float e = std::min(1.0f, t / 0.05f) * std::exp(-t * 2.5f);
        // The two band-passes run side by side on the same sawtooth, and their peaks give the
        // vowel colour.
        return (f1(saw) + 0.6f * f2(saw)) * e;
    });
    return mono("death", s, 0.6f);
}

SoundAsset beep(const std::string& name, float f, float len) {
    // The extra 20 ms is silence after the tone, so the closing fade in mono() does not shorten
    // it.
    Synth s(22050, len + 0.02f);
    tone(s, 0.0f, len, f, 1.0f, 0.3f);
    return mono(name, s, 0.45f);
}

SoundAsset switch_tool() {
    Rng rng(801);
    Synth s(22050, 0.1f);
    click(s, rng, 0.005f, 3000.0f, 1.0f);
    click(s, rng, 0.045f, 2200.0f, 0.6f);
    return mono("switch", s, 0.45f);
}

SoundAsset empty() {
    Rng rng(802);
    Synth s(22050, 0.08f);
    click(s, rng, 0.002f, 3500.0f, 1.0f);
    return mono("empty", s, 0.45f);
}

SoundAsset intro() {
    // Short stereo fanfare: a rising triad over a bass note, then the chord.
    const int rate = 44100;
    Synth l(rate, 2.2f), r(rate, 2.2f);
    const float notes[] = {392.0f, 493.88f, 587.33f, 783.99f};  // G B D G
    for (int i = 0; i < 4; i++) {
        // Pan moves from 0.3 to 0.7, so the first note is 0.7 left and 0.3 right and the last is
        // the reverse. The 0.9 s decay keeps early notes sounding under later ones, which forms
        // the chord.
        float f = notes[i], at = i * 0.22f, pan = 0.3f + 0.4f * (i / 3.0f);
        auto voice = [f](float t) {
            return (std::sin(TAU * f * t) + 0.4f * std::sin(TAU * 2 * f * t) +
                    0.15f * std::sin(TAU * 3 * f * t)) *
                   env(t, 0.01f, 0.9f);
        };
        l.add(at, [=](float t) { return (1.0f - pan) * voice(t); });
        r.add(at, [=](float t) { return pan * voice(t); });
    }
    auto bass = [](float t) { return 0.6f * std::sin(TAU * 98.0f * t) * env(t, 0.02f, 1.2f); };
    l.add(0.0f, bass);
    r.add(0.0f, bass);
    float m = 0;
    // Both channels share one peak. Normalising each by itself would alter the left-right balance
    // set by the panning.
    for (size_t i = 0; i < l.buf.size(); i++) m = std::max({m, std::fabs(l.buf[i]), std::fabs(r.buf[i])});
    l.fade(), r.fade();
    SoundAsset a{"wav/intro.wav", rate, 2, {}};
    for (size_t i = 0; i < l.buf.size(); i++) {
        // Left then right for each frame, the interleaving that a two-channel asset requires.
        a.samples.push_back(l.buf[i] * 0.6f / m);
        a.samples.push_back(r.buf[i] * 0.6f / m);
    }
    return a;
}

SoundAsset debris() {
    // Crumbling blocks: a shower of small grains and knocks.
    Rng rng(901);
    Synth s(22050, 0.7f);
    for (int i = 0; i < 28; i++) {
        // One draw per statement: argument evaluation order is unspecified.
        float at = rng.unit();
        // Multiplying two draws crowds the grains towards the start, so the shower thins out:
        // draws of 0.5 and 0.5 give 0.1375 s.
        at *= rng.unit() * 0.55f;
        float f = 400.0f + rng.unit() * 2500.0f;
        float decay = 0.006f + rng.unit() * 0.012f;
        float body = 120.0f + rng.unit() * 200.0f;
        float amp = 0.4f + rng.unit() * 0.6f;
        thud(s, rng, at, f, decay, body, amp);
    }
    return mono("debris", s, 0.55f);
}

SoundAsset bounce() {
    Rng rng(902);
    Synth s(22050, 0.15f);
    thud(s, rng, 0.0f, 1300.0f, 0.012f, 240.0f, 1.0f);
    ring(s, 0.0f, 1800.0f, 0.02f, 0.3f);
    return mono("bounce", s, 0.4f);
}

SoundAsset impact() {
    Rng rng(903);
    Synth s(22050, 0.3f);
    Highpass hp(2000.0f, s.rate);
    s.add(0.0f, [&](float t) { return 1.2f * hp(rng.signed_unit()) * env(t, 0.0003f, 0.008f); });
    thud(s, rng, 0.0f, 1100.0f, 0.03f, 130.0f, 0.9f);
    // Only one argument draws from the Rng, so evaluation order cannot affect the result here.
    for (int i = 0; i < 6; i++) thud(s, rng, 0.03f + rng.unit() * 0.15f, 2500.0f, 0.005f, 300.0f, 0.25f);
    return mono("impact", s, 0.6f);
}

}  // namespace

// Each effect seeds its own generator or uses none, so entries can be added or reordered without
// changing how the others sound.
std::vector<SoundAsset> sounds_build() {
    std::vector<SoundAsset> v;
    for (int i = 1; i <= 4; i++) v.push_back(footstep(i));
    for (int i = 1; i <= 4; i++) v.push_back(wade(i));
    v.push_back(jump());
    v.push_back(land());
    v.push_back(waterjump());
    v.push_back(waterland());
    v.push_back(explosion(false));
    v.push_back(explosion(true));
    v.push_back(grenadebounce());
    v.push_back(pin());
    v.push_back(fallhurt());
    v.push_back(pickup());
    v.push_back(horn());
    v.push_back(gunshot("semishoot", 601, 0.6f, 0.012f, 1400.0f, 0.06f, 80.0f, 0.8f, 0.85f));
    v.push_back(magazine_reload("semireload", 602, 1.4f, {0.15f, 0.7f, 1.1f, 1.22f}, 1.0f));
    v.push_back(gunshot("smgshoot", 603, 0.35f, 0.008f, 1800.0f, 0.035f, 110.0f, 0.5f, 0.75f));
    v.push_back(magazine_reload("smgreload", 604, 1.1f, {0.1f, 0.55f, 0.9f}, 1.2f));
    v.push_back(gunshot("shotgunshoot", 605, 0.9f, 0.02f, 800.0f, 0.11f, 55.0f, 1.4f, 0.9f));
    v.push_back(shotgunreload());
    v.push_back(cock());
    v.push_back(hitground());
    v.push_back(hitplayer());
    v.push_back(build());
    v.push_back(woosh());
    v.push_back(whack());
    v.push_back(death());
    v.push_back(beep("beep1", 880.0f, 0.15f));
    v.push_back(beep("beep2", 1320.0f, 0.15f));
    v.push_back(switch_tool());
    v.push_back(empty());
    v.push_back(intro());
    v.push_back(debris());
    v.push_back(bounce());
    v.push_back(impact());
    return v;
}

std::vector<uint8_t> wav_encode(const SoundAsset& s) {
    std::vector<uint8_t> b;
    // Writes the low byte first whatever the host's byte order, as WAV requires.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(t[i]));
    };
    uint32_t data_bytes = uint32_t(s.samples.size() * 2);
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte tag and size field, so it is the 44-byte header less
    // 8, plus the data. For 1000 samples that is 36 + 2000.
    u32(36 + data_bytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // integer PCM
    u16(uint16_t(s.channels));
    u32(uint32_t(s.rate));
    // Bytes per second, then bytes per frame: 22050 Hz mono gives 44100 and 2.
    u32(uint32_t(s.rate * s.channels * 2));
    u16(uint16_t(s.channels * 2));
    u16(16);
    tag("data");
    u32(data_bytes);
    // Clamping happens before narrowing, so a sample of 1.2 saturates at 32767 instead of wrapping
    // to a negative value. 0.5 becomes 16384.
    for (float v : s.samples)
        u16(uint16_t(int16_t(std::clamp(int(std::lround(v * 32767.0f)), -32768, 32767))));
    return b;
}
