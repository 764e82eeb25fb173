// The client's sound samples, synthesised: filtered noise, pitched tones,
// resonant pings and envelopes, mixed and levelled so none clips.
#include "gamedata.h"

#include <algorithm>
#include <cmath>

namespace {

// Both the length of a buffer and the time step inside the loops come from this rate. finish does
// not set the rate of a Sound, while wav_encode writes that field into the header, so the two must
// agree or the pitch and length of playback shift.
constexpr int RATE = 44100;
constexpr float PI = 3.14159265f;
using Buf = std::vector<float>;

// xorshift64*: the same noise on every run.
struct Rng {
    uint64_t s;
    // The state must not be zero, since shifts and xors would then yield zero for ever. The added
    // 1 keeps seed 0 usable.
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        // The multiplied result goes out but is not stored back, and its high 32 bits are taken
        // because they are the better mixed ones.
        return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // 24 bits fit a float's mantissa exactly, so the largest result is 16777215/16777216 and 1
    // itself is never returned.
    float uni() { return (next() >> 8) / 16777216.0f; }      // 0 to 1
    float bi() { return uni() * 2.0f - 1.0f; }               // -1 to 1
    float range(float a, float b) { return a + (b - a) * uni(); }
};

Buf silence(float seconds) {
    // The length is cut to whole samples, so 0.5 s gives 22050. Seconds must not be negative here,
    // unlike in at, which clamps.
    return Buf(size_t(seconds * RATE), 0.0f);
}

size_t at(float seconds) {
    return size_t(std::max(0.0f, seconds) * RATE);
}

// Mixes src into dst from start seconds on. dst grows when src runs past its end, so the length
// given to silence is a minimum, not a limit: gunshot's last layer starts 10 ms late and lengthens
// the buffer by that much.
void add(Buf& dst, const Buf& src, float gain, float start) {
    size_t o = at(start);
    if (dst.size() < o + src.size())
        dst.resize(o + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); i++)
        dst[o + i] += src[i] * gain;
}

// RBJ biquad whose cutoff may change every sample.
struct Biquad {
    // The defaults pass the input through unchanged until set is called. The x and y fields hold
    // the last two inputs and outputs.
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    enum Kind { LOW, HIGH, BAND } kind;
    explicit Biquad(Kind k) : kind(k) {}
    void set(float freq, float q) {
        // The upper bound is 19845 Hz, below the 22050 Hz Nyquist limit. There sin(w) stays
        // positive, and with it alpha, which keeps the filter stable for a positive q.
        freq = std::clamp(freq, 10.0f, RATE * 0.45f);
        float w = 2 * PI * freq / RATE, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        float a0 = 1 + alpha;
        if (kind == LOW)
            b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
        else if (kind == HIGH)
            b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
        else
            b0 = alpha, b1 = 0, b2 = -alpha;
        // Dividing by a0 here lets run do without that term. The sample history is left alone, so
        // a cutoff can be changed in mid-sound without restarting the filter.
        b0 /= a0, b1 /= a0, b2 /= a0;
        a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    }
    float run(float x) {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value must be moved on before the newer one overwrites it, so x2 is set before
        // x1 and y2 before y1.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// Envelope: linear attack, then exponential decay with time constant `decay`.
float env(float t, float attack, float decay) {
    if (t < 0)
        return 0;
    // An attack of 0 never reaches the division, as t < 0 has already returned. With attack 0.002
    // and decay 0.03 the level is 1 at 2 ms and about 0.37 at 32 ms.
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / decay);
}

// Filtered noise with a cutoff that glides exponentially from f0 to f1.
Buf noise(Rng& r, float seconds, Biquad::Kind kind, float f0, float f1, float glide, float q, float attack,
          float decay) {
    Buf b = silence(seconds);
    Biquad f(kind);
    for (size_t i = 0; i < b.size(); i++) {
        float t = float(i) / RATE;
        // The coefficients need a sine and a cosine, so they are renewed once in 16 samples, about
        // every 0.36 ms. Sample 0 is included, so the filter is set before its first run. Callers
        // with f0 equal to f1 get a fixed cutoff; glide then has no effect but must still not be
        // 0, as 0/0 would give NaN.
        if ((i & 15) == 0)
            f.set(f1 + (f0 - f1) * std::exp(-t / glide), q);
        // One random number is drawn per sample, so changing the length of a layer also changes
        // the noise of the layers that later draw from the same Rng.
        b[i] = f.run(r.bi()) * env(t, attack, decay);
    }
    return b;
}

// A sine whose pitch falls from f0 towards f1: the body of thumps and booms.
Buf thump(float seconds, float f0, float f1, float glide, float attack, float decay) {
    Buf b = silence(seconds);
    float phase = 0;
    for (size_t i = 0; i < b.size(); i++) {
        float t = float(i) / RATE;
        // The phase is summed step by step because the pitch moves. Multiplying the current pitch
        // by t instead would bend the sweep, since the whole past would be rescaled at each
        // sample.
        phase += 2 * PI * (f1 + (f0 - f1) * std::exp(-t / glide)) / RATE;
        b[i] = std::sin(phase) * env(t, attack, decay);
    }
    return b;
}

// Inharmonic partials with their own decays: metal.
Buf ping(float seconds, std::initializer_list<std::pair<float, float>> partials) {
    Buf b = silence(seconds);
    int k = 0;
    for (auto [freq, decay] : partials) {
        // Later partials are quieter: the gains run 1, 0.625, 0.45 and so on, so the order of the
        // list matters.
        float gain = 1.0f / (1 + k++ * 0.6f);
        for (size_t i = 0; i < b.size(); i++) {
            float t = float(i) / RATE;
            // The pitch is fixed here, so the phase can come straight from t. The 0.8 ms attack
            // softens the onset.
            b[i] += gain * std::sin(2 * PI * freq * t) * env(t, 0.0008f, decay);
        }
    }
    return b;
}

// A mechanical click: a short burst of ringing noise and a small ping.
Buf click(Rng& r, float freq, float decay, float weight) {
    // Eight decay times bring the noise down to about e^-8, or 0.0003, so the buffer ends in near
    // silence.
    Buf b = noise(r, decay * 8, Biquad::BAND, freq, freq, 1, 3.0f, 0.0004f, decay);
    add(b, ping(decay * 8, {{freq * 1.37f, decay * 1.5f}, {freq * 2.21f, decay}}), 0.25f, 0);
    // A positive weight adds a low knock of 0.08 s, which can outlast the click itself: with decay
    // 0.004 the buffer is 0.032 s long and add extends it. A weight of 0 leaves the knock out.
    if (weight > 0)
        add(b, thump(0.08f, 260, 150, 0.02f, 0.001f, 0.018f), weight, 0);
    return b;
}

// Short rising bubbles for water.
Buf droplets(Rng& r, float seconds, int count, float from, float to, float gain) {
    Buf b = silence(seconds);
    for (int k = 0; k < count; k++) {
        // The draws stand in separate initialisers, which run from left to right. As arguments of
        // one call their order would be up to the compiler, and the sound could differ between
        // builds.
        float start = r.range(from, to), f = r.range(500, 1400), len = r.range(0.012f, 0.035f);
        Buf d = silence(len);
        float phase = 0;
        for (size_t i = 0; i < d.size(); i++) {
            float t = float(i) / RATE;
            // The pitch climbs linearly to 2.8 times its start, so a drop that begins at 1000 Hz
            // ends near 2800 Hz.
            phase += 2 * PI * f * (1 + 1.8f * t / len) / RATE;
            // The half sine over the drop's length is zero at both ends, so drops can start
            // anywhere without a click.
            d[i] = std::sin(phase) * std::sin(PI * t / len);
        }
        add(b, d, gain * r.range(0.4f, 1.0f), start);
    }
    return b;
}

// Sparse crackle: random impulses through a band filter, thinning out.
Buf crackle(Rng& r, float seconds, float density, float freq, float decay) {
    Buf b = silence(seconds);
    Biquad f(Biquad::BAND);
    f.set(freq, 1.2f);
    for (size_t i = 0; i < b.size(); i++) {
        float t = float(i) / RATE;
        // The density is in impulses per second at the envelope's peak: 900 gives a chance of
        // about 0.02 per sample. The envelope thins out the impulses, not their strength. A second
        // number is drawn only on a hit, so the count of draws depends on the values drawn.
        float x = r.uni() < density / RATE * env(t, 0.002f, decay) ? r.bi() * 4 : 0;
        b[i] = f.run(x);
    }
    return b;
}

// A voice through three formants, pitch gliding from f0 to f1.
Buf voice(Rng& r, float seconds, float f0, float f1, float formant1, float formant2, float formant3, float attack,
          float decay) {
    Buf b = silence(seconds);
    Biquad a(Biquad::BAND), c(Biquad::BAND), d(Biquad::BAND);
    // The formants stay fixed while the pitch moves, which makes the result sound like a throat
    // rather than a sped-up tape. A higher q gives a narrower band.
    a.set(formant1, 6), c.set(formant2, 8), d.set(formant3, 10);
    float phase = 0;
    for (size_t i = 0; i < b.size(); i++) {
        float t = float(i) / RATE;
        // The pitch moves linearly, with a vibrato of 1.2 % at 5.5 Hz and a random jitter of up to
        // 1 % on top.
        float pitch = (f0 + (f1 - f0) * t / seconds) * (1 + 0.012f * std::sin(2 * PI * 5.5f * t) + 0.01f * r.bi());
        phase += pitch / RATE;
        // The phase counts cycles, not radians. Keeping only the fraction gives the saw below its
        // 0 to 1 ramp.
        phase -= std::floor(phase);
        float glottal = (1 - 2 * phase) * 0.8f + 0.25f * r.bi();  // saw plus breath
        b[i] = (a.run(glottal) * 1.0f + c.run(glottal) * 0.6f + d.run(glottal) * 0.25f) * env(t, attack, decay);
    }
    return b;
}

// A small room: four combs and two all-passes.
Buf reverb(const Buf& in, float seconds_tail, float room, float damping, float wet) {
    Buf out = in;
    // The extra room lets the echoes ring on after the input ends; what is still sounding at the
    // end of it is cut off.
    out.resize(in.size() + at(seconds_tail), 0.0f);
    // Delays in samples: the combs lie between 32 and 35 ms, and the shorter pair takes 5 and 13
    // ms. The lengths differ so that the echoes do not pile up on one beat.
    const int comb_len[4] = {1557, 1617, 1491, 1422}, all_len[2] = {225, 556};
    Buf acc(out.size(), 0.0f);
    for (int k = 0; k < 4; k++) {
        Buf line(comb_len[k], 0.0f);
        float low = 0;
        for (size_t i = 0, p = 0; i < out.size(); i++, p = (p + 1) % line.size()) {
            float x = i < in.size() ? in[i] : 0;
            float y = line[p];
            // A one-pole low-pass inside the loop makes each echo duller than the last. Its gain
            // is at most 1, so the loop dies away as long as room is below 1 and damping lies from
            // 0 up to, but not including, 1.
            low = y * (1 - damping) + low * damping;
            line[p] = x + low * room;
            // What is read is the delayed value, so the accumulator holds echoes only; the dry
            // sound is already in out.
            acc[i] += y * 0.25f;
        }
    }
    for (int k = 0; k < 2; k++) {
        Buf line(all_len[k], 0.0f);
        for (size_t i = 0, p = 0; i < acc.size(); i++, p = (p + 1) % line.size()) {
            float y = line[p];
            float x = acc[i];
            // acc is changed in place, so x must be read before it is overwritten. The stored half
            // of y gives echoes that halve on each trip round the line, which blurs the combs'
            // regular pattern.
            line[p] = x + y * 0.5f;
            acc[i] = y - x * 0.5f;
        }
    }
    for (size_t i = 0; i < out.size(); i++)
        out[i] += acc[i] * wet;
    return out;
}

// Soft saturation after levelling to full scale: loud sounds keep their
// punch without a single spike setting the level (what a compressor does).
Buf saturate(Buf b, float drive) {
    float top = 0;
    for (float v : b)
        top = std::max(top, std::fabs(v));
    // Silence is returned as it is, since the division by top below would yield NaN.
    if (top <= 0)
        return b;
    float norm = std::tanh(drive);
    // Dividing by norm puts the peak back at exactly full scale while quieter parts rise. With
    // drive 2.5, a sample at half the peak becomes tanh(1.25) / tanh(2.5), about 0.86. This also
    // lifts a reverb tail, as the callers apply reverb first.
    for (float& v : b)
        v = std::tanh(drive * v / top) / norm;
    return b;
}

// Levels a sound to its peak, removes any offset, trims the silent end and
// fades both ends so nothing clicks.
Sound finish(const char* name, Buf b, float peak, int channels = 1) {
    double mean = 0;
    for (float v : b)
        mean += v;
    // The maximum with 1 avoids dividing by zero for an empty buffer. Stereo channels share one
    // mean.
    mean /= std::max<size_t>(1, b.size());
    float top = 0;
    for (float& v : b) {
        v -= float(mean);
        // The peak is taken after the offset is removed, or the final level would miss the
        // requested peak. Because of this levelling, gains within a sound matter only relative to
        // each other.
        top = std::max(top, std::fabs(v));
    }
    float k = top > 0 ? peak / top : 0;
    for (float& v : b)
        v *= k;
    size_t end = b.size();
    // The threshold is about 16 steps of a 16-bit sample and applies to the levelled sound, so
    // this must come after the scaling. At least 64 frames are kept.
    while (end > size_t(channels) * 64 && std::fabs(b[end - 1]) < 0.0005f)
        end--;
    // The end is rounded up to a whole frame, or the stereo channels would swap or split, and 32
    // frames are left as a margin. In stereo an end of 1001 becomes 1002 + 64 = 1066, capped at
    // the buffer's size.
    end = std::min(b.size(), (end + channels - 1) / channels * channels + size_t(channels) * 32);
    b.resize(end);
    // The fades take 1 ms and 10 ms, shortened for tiny sounds so that frames - fade_out cannot
    // wrap below zero. With no frames the loop does not run and nothing is divided by zero.
    size_t frames = b.size() / channels, fade_in = std::min<size_t>(frames, 44), fade_out = std::min<size_t>(frames, 441);
    for (size_t f = 0; f < frames; f++) {
        float g = 1;
        if (f < fade_in)
            g = float(f) / fade_in;
        // The smaller gain wins where the two fades overlap. The first and the last frame both end
        // up at zero.
        if (f >= frames - fade_out)
            g = std::min(g, float(frames - 1 - f) / fade_out);
        for (int c = 0; c < channels; c++)
            b[f * channels + c] *= g;
    }
    Sound s;
    s.name = std::string("wav/") + name + ".wav";
    s.channels = channels;
    s.samples = std::move(b);
    return s;
}

// ---- movement

Sound footstep(int n) {
    Rng r(100 + n);
    // For n from 1 to 4 the pitch factor is 0.88, 0.96, 1.04 and 1.12, so the variants spread
    // evenly around 1.
    float pitch = 1 + 0.12f * (n - 2.5f) / 1.5f;
    Buf b = silence(0.3f);
    add(b, thump(0.15f, 120 * pitch, 60 * pitch, 0.02f, 0.002f, 0.03f), 0.7f, 0);
    add(b, noise(r, 0.2f, Biquad::LOW, 900 * pitch, 350, 0.03f, 0.7f, 0.002f, 0.035f), 1.0f, 0);
    add(b, crackle(r, 0.2f, 900, 3200 * pitch, 0.05f), 0.22f, 0.004f);
    float heel = r.range(0.03f, 0.05f);  // heel, then toe
    add(b, noise(r, 0.15f, Biquad::LOW, 1300 * pitch, 500, 0.02f, 0.7f, 0.001f, 0.02f), 0.45f, heel);
    add(b, crackle(r, 0.15f, 700, 4200, 0.03f), 0.12f, heel);
    return finish(("footstep" + std::to_string(n)).c_str(), b, 0.3f);
}

Sound wade(int n) {
    Rng r(200 + n);
    Buf b = silence(0.5f);
    // Each variant shifts the band: n = 1 gives 820 Hz, so its noise slides from 1230 towards 574
    // Hz. It also gets one more drop than the one before.
    float centre = 700 + 120 * n;
    add(b, noise(r, 0.45f, Biquad::BAND, centre * 1.5f, centre * 0.7f, 0.08f, 0.8f, 0.02f, 0.1f), 1.0f, 0);
    add(b, noise(r, 0.3f, Biquad::HIGH, 3500, 3500, 1, 0.7f, 0.005f, 0.06f), 0.25f, 0.01f);
    add(b, droplets(r, 0.5f, 7 + n, 0.04f, 0.32f, 0.35f), 1.0f, 0);
    return finish(("wade" + std::to_string(n)).c_str(), b, 0.34f);
}

Sound jump() {
    Rng r(301);
    Buf b = silence(0.35f);
    add(b, noise(r, 0.3f, Biquad::BAND, 700, 1800, 0.06f, 1.2f, 0.035f, 0.07f), 1.0f, 0);
    add(b, noise(r, 0.15f, Biquad::LOW, 800, 300, 0.02f, 0.7f, 0.002f, 0.025f), 0.7f, 0);
    add(b, thump(0.1f, 110, 70, 0.02f, 0.002f, 0.025f), 0.4f, 0);
    return finish("jump", b, 0.36f);
}

Sound land() {
    Rng r(302);
    Buf b = silence(0.4f);
    add(b, thump(0.3f, 95, 42, 0.04f, 0.002f, 0.07f), 1.0f, 0);
    add(b, noise(r, 0.3f, Biquad::LOW, 700, 250, 0.04f, 0.7f, 0.002f, 0.06f), 0.9f, 0);
    add(b, crackle(r, 0.3f, 1200, 2600, 0.06f), 0.25f, 0.003f);
    return finish("land", b, 0.45f);
}

Sound splash(const char* name, uint64_t seed, float size, float peak) {
    Rng r(seed);
    Buf b = silence(0.4f + size * 0.6f);
    add(b, noise(r, 0.3f + size * 0.5f, Biquad::LOW, 3000, 900, 0.1f * size, 0.7f, 0.004f, 0.08f + 0.18f * size), 1.0f, 0);
    add(b, noise(r, 0.3f + size * 0.4f, Biquad::BAND, 600, 400, 0.2f, 0.9f, 0.01f, 0.1f + 0.1f * size), 0.8f, 0);
    add(b, thump(0.2f, 140, 60, 0.03f, 0.002f, 0.04f), 0.5f * size, 0);
    add(b, droplets(r, 0.4f + size * 0.6f, int(8 + 14 * size), 0.05f, 0.25f + 0.5f * size, 0.3f), 1.0f, 0);
    return finish(name, b, peak);
}

// ---- explosions

Buf blast(Rng& r, float length, float muffle) {
    // Three layers with growing decay times follow each other: the boom, the noise closing down
    // and a low rumble. muffle scales only the cutoff at which the middle one starts, 4200 Hz at
    // 1.0 and 1050 Hz at 0.25.
    Buf b = silence(length);
    add(b, thump(length, 72, 38, 0.15f, 0.002f, 0.35f), 0.8f, 0);
    add(b, noise(r, length, Biquad::LOW, 4200 * muffle, 180, 0.22f, 0.8f, 0.003f, 0.55f), 1.1f, 0);
    add(b, noise(r, length, Biquad::LOW, 200, 120, 1, 0.7f, 0.05f, 1.1f), 0.7f, 0);
    return b;
}

Sound explode() {
    Rng r(400);
    Buf b = blast(r, 2.6f, 1.0f);
    add(b, crackle(r, 1.2f, 400, 2200, 0.35f), 0.5f, 0.01f);
    add(b, crackle(r, 1.8f, 120, 3400, 0.7f), 0.25f, 0.25f);  // falling bits
    return finish("explode", saturate(reverb(b, 0.6f, 0.8f, 0.5f, 0.3f), 2.5f), 0.95f);
}

Sound waterexplode() {
    Rng r(401);
    Buf b = blast(r, 2.6f, 0.25f);
    add(b, noise(r, 2.0f, Biquad::BAND, 1800, 1200, 0.5f, 0.6f, 0.06f, 0.6f), 0.8f, 0.02f);
    add(b, droplets(r, 2.4f, 40, 0.3f, 2.0f, 0.18f), 1.0f, 0);
    return finish("waterexplode", saturate(reverb(b, 0.5f, 0.75f, 0.6f, 0.25f), 2.5f), 0.92f);
}

Sound grenadebounce() {
    Rng r(402);
    Buf b = silence(0.3f);
    add(b, ping(0.3f, {{2150, 0.06f}, {3310, 0.045f}, {4780, 0.035f}, {6200, 0.025f}}), 0.6f, 0);
    add(b, noise(r, 0.1f, Biquad::LOW, 600, 300, 0.01f, 0.7f, 0.001f, 0.012f), 0.8f, 0);
    add(b, thump(0.1f, 360, 280, 0.02f, 0.001f, 0.03f), 0.5f, 0);
    return finish("grenadebounce", b, 0.5f);
}

Sound pin() {
    Rng r(403);
    Buf b = silence(0.5f);
    add(b, noise(r, 0.06f, Biquad::BAND, 5200, 4000, 0.02f, 2.0f, 0.004f, 0.015f), 0.5f, 0);
    add(b, ping(0.45f, {{3520, 0.2f}, {5270, 0.12f}, {7040, 0.08f}}), 0.55f, 0.04f);
    add(b, click(r, 2600, 0.004f, 0.2f), 0.6f, 0.05f);
    return finish("pin", b, 0.45f);
}

// ---- the player

Sound fallhurt() {
    Rng r(500);
    Buf b = silence(0.7f);
    add(b, thump(0.4f, 90, 38, 0.05f, 0.002f, 0.09f), 1.0f, 0);
    add(b, noise(r, 0.3f, Biquad::LOW, 900, 250, 0.04f, 0.7f, 0.002f, 0.07f), 0.8f, 0);
    add(b, crackle(r, 0.2f, 2500, 1600, 0.05f), 0.35f, 0.003f);
    // The voice starts 40 ms after the thud, so the blow is heard before the cry.
    add(b, voice(r, 0.35f, 185, 115, 650, 1080, 2500, 0.02f, 0.12f), 0.8f, 0.04f);
    return finish("fallhurt", b, 0.7f);
}

Sound death() {
    Rng r(501);
    Buf b = voice(r, 0.85f, 165, 85, 760, 1150, 2450, 0.04f, 0.3f);
    return finish("death", reverb(b, 0.2f, 0.6f, 0.5f, 0.15f), 0.6f);
}

// The shared base of hitplayer and whack. weight scales only the low thump, and whack goes on
// drawing from the same Rng for its own layers.
Buf hit_body(Rng& r, float weight) {
    Buf b = silence(0.3f);
    add(b, noise(r, 0.2f, Biquad::BAND, 1000, 700, 0.02f, 1.2f, 0.001f, 0.035f), 1.0f, 0);
    add(b, thump(0.2f, 170, 80, 0.02f, 0.001f, 0.045f), 0.8f * weight, 0);
    add(b, noise(r, 0.05f, Biquad::BAND, 2600, 2600, 1, 1.5f, 0.0005f, 0.008f), 0.6f, 0.002f);
    return b;
}

Sound hitplayer() {
    Rng r(502);
    return finish("hitplayer", saturate(hit_body(r, 1.0f), 1.5f), 0.65f);
}

Sound whack() {
    Rng r(503);
    Buf b = hit_body(r, 1.4f);
    add(b, noise(r, 0.05f, Biquad::HIGH, 2500, 2500, 1, 0.7f, 0.0003f, 0.005f), 0.9f, 0);
    add(b, ping(0.3f, {{1100, 0.09f}, {1730, 0.05f}}), 0.3f, 0);
    return finish("whack", saturate(b, 2.0f), 0.8f);
}

// ---- guns

// A shot: the supersonic crack (broadband, a few milliseconds), the muzzle
// blast (low-passed noise closing down), the boom and a little room.
Buf gunshot(Rng& r, float crack_gain, float crack_decay, float body_from, float body_decay, float boom_freq,
            float boom_decay, float boom_gain, float length) {
    Buf b = silence(length);
    // The high-passed crack and the band layer after it share crack_gain, the second at 0.6 of it
    // and with twice the decay, which bridges the crack and the body.
    add(b, noise(r, 0.1f, Biquad::HIGH, 1500, 1500, 1, 0.7f, 0.0003f, crack_decay), crack_gain, 0);
    add(b, noise(r, 0.1f, Biquad::BAND, 2400, 1200, crack_decay * 2, 0.9f, 0.0003f, crack_decay * 2), crack_gain * 0.6f, 0);
    add(b, noise(r, length, Biquad::LOW, body_from, 350, body_decay * 0.8f, 0.8f, 0.0005f, body_decay), 1.0f, 0);
    // The boom falls to 0.45 of its starting pitch: 110 Hz sinks towards 49.5 Hz.
    add(b, thump(length, boom_freq, boom_freq * 0.45f, boom_decay * 0.6f, 0.001f, boom_decay), boom_gain, 0);
    add(b, noise(r, length, Biquad::LOW, 700, 250, 0.2f, 0.7f, 0.01f, length * 0.3f), 0.12f, 0.01f);
    return b;
}

Sound semishoot() {
    Rng r(600);
    Buf b = gunshot(r, 1.6f, 0.012f, 2000, 0.07f, 110, 0.06f, 0.55f, 0.7f);
    // A weight of 0 keeps the click free of a low knock, which would muddy the boom.
    add(b, click(r, 3000, 0.004f, 0), 0.08f, 0.05f);
    return finish("semishoot", saturate(reverb(b, 0.45f, 0.78f, 0.45f, 0.35f), 3.5f), 0.95f);
}

Sound smgshoot() {
    Rng r(601);
    Buf b = gunshot(r, 1.4f, 0.007f, 2800, 0.04f, 150, 0.035f, 0.4f, 0.3f);
    return finish("smgshoot", saturate(reverb(b, 0.25f, 0.7f, 0.5f, 0.25f), 3.5f), 0.85f);
}

Sound shotgunshoot() {
    Rng r(602);
    Buf b = gunshot(r, 1.2f, 0.02f, 1300, 0.15f, 72, 0.12f, 0.9f, 1.0f);
    return finish("shotgunshoot", saturate(reverb(b, 0.6f, 0.82f, 0.45f, 0.4f), 3.0f), 0.95f);
}

Buf scrape(Rng& r, float seconds, float f0, float f1) {
    // The envelope and the glide scale with the length: 0.15 s gives a 45 ms attack, a 60 ms decay
    // and a 75 ms glide.
    return noise(r, seconds, Biquad::BAND, f0, f1, seconds * 0.5f, 2.0f, seconds * 0.3f, seconds * 0.4f);
}

Sound semireload() {
    Rng r(610);
    // The last click ends near 1.94 s; the rest is quiet space that finish can trim. The last
    // argument of each add below is the start in seconds, so the steps can be retimed one by one.
    Buf b = silence(2.3f);
    add(b, click(r, 2500, 0.005f, 0.3f), 0.7f, 0.10f);   // magazine catch
    add(b, scrape(r, 0.15f, 1200, 1800), 0.25f, 0.14f);   // magazine out
    add(b, scrape(r, 0.12f, 1500, 1100), 0.3f, 0.9f);     // new magazine in
    add(b, click(r, 1800, 0.008f, 0.9f), 1.0f, 1.04f);
    add(b, scrape(r, 0.14f, 1800, 2600), 0.3f, 1.52f);    // bolt back
    add(b, click(r, 2800, 0.004f, 0.2f), 0.6f, 1.68f);
    add(b, click(r, 2200, 0.007f, 0.8f), 1.0f, 1.86f);    // and forwards
    return finish("semireload", b, 0.55f);
}

Sound smgreload() {
    Rng r(611);
    Buf b = silence(2.3f);
    add(b, click(r, 3000, 0.004f, 0.2f), 0.7f, 0.15f);
    add(b, scrape(r, 0.1f, 1600, 2200), 0.25f, 0.18f);
    add(b, click(r, 2200, 0.007f, 0.8f), 1.0f, 0.95f);
    add(b, click(r, 1600, 0.01f, 0.6f), 0.6f, 1.06f);     // palm slap
    add(b, scrape(r, 0.1f, 2200, 3000), 0.3f, 1.58f);
    add(b, click(r, 2800, 0.005f, 0.5f), 0.9f, 1.76f);
    return finish("smgreload", b, 0.55f);
}

Sound shotgunreload() {
    Rng r(612);
    Buf b = silence(0.35f);
    add(b, scrape(r, 0.05f, 3500, 2500), 0.5f, 0);
    add(b, click(r, 1600, 0.008f, 0.9f), 1.0f, 0.06f);
    return finish("shotgunreload", b, 0.5f);
}

Sound cock() {
    Rng r(613);
    Buf b = silence(0.55f);
    add(b, scrape(r, 0.09f, 1500, 2500), 0.5f, 0);
    add(b, click(r, 1400, 0.01f, 1.0f), 1.0f, 0.1f);
    add(b, scrape(r, 0.07f, 2500, 1600), 0.5f, 0.2f);
    add(b, click(r, 1800, 0.012f, 1.2f), 1.2f, 0.28f);
    return finish("cock", b, 0.6f);
}

// ---- tools and the world

Sound hitground() {
    Rng r(700);
    Buf b = silence(0.35f);
    add(b, thump(0.2f, 130, 60, 0.02f, 0.001f, 0.04f), 0.8f, 0);
    add(b, noise(r, 0.2f, Biquad::LOW, 1600, 500, 0.03f, 0.7f, 0.001f, 0.05f), 0.9f, 0);
    add(b, crackle(r, 0.3f, 2500, 3000, 0.1f), 0.35f, 0.003f);
    add(b, ping(0.15f, {{2400, 0.04f}, {3900, 0.025f}}), 0.15f, 0);
    return finish("hitground", b, 0.58f);
}

Sound build() {
    Rng r(701);
    Buf b = silence(0.3f);
    // A q of 8 makes the noise ring near 650 Hz, so it sounds like a struck solid rather than a
    // hiss.
    add(b, noise(r, 0.25f, Biquad::BAND, 650, 650, 1, 8.0f, 0.001f, 0.06f), 1.0f, 0);
    add(b, thump(0.2f, 460, 400, 0.02f, 0.001f, 0.05f), 0.6f, 0);
    add(b, noise(r, 0.02f, Biquad::HIGH, 4000, 4000, 1, 0.7f, 0.0002f, 0.003f), 0.5f, 0);
    return finish("build", b, 0.5f);
}

Sound woosh() {
    Rng r(702);
    const float len = 0.42f;
    Buf b = silence(len);
    Biquad f(Biquad::BAND);
    for (size_t i = 0; i < b.size(); i++) {
        float t = float(i) / RATE, u = t / len;
        // The power moves the peak forward: the hump reaches 1 where u^0.7 is 0.5, at u = 0.37 or
        // about 0.16 s. It drives both the cutoff, from 350 up to 1450 Hz and back, and the level.
        float hump = std::sin(PI * std::pow(u, 0.7f));
        if ((i & 15) == 0)
            f.set(350 + 1100 * hump, 1.6f);
        b[i] = f.run(r.bi()) * hump * hump;
    }
    return finish("woosh", b, 0.4f);
}

Sound debris() {
    Rng r(703);
    Buf b = silence(1.7f);
    add(b, noise(r, 1.7f, Biquad::LOW, 220, 140, 1, 0.7f, 0.05f, 0.6f), 1.0f, 0);
    for (int k = 0; k < 26; k++) {
        // The power crowds the knocks towards the start: a draw of 0.5 lands at about 0.42 s, not
        // at the middle, 0.62 s.
        float t = 0.02f + 1.2f * std::pow(r.uni(), 1.6f);
        float f = r.range(90, 230);
        Buf knock = thump(0.15f, f * 1.4f, f, 0.015f, 0.001f, 0.03f);
        add(knock, noise(r, 0.08f, Biquad::LOW, 900, 400, 0.01f, 0.7f, 0.001f, 0.015f), 0.6f, 0);
        // t stays below 1.22, so the factor 1.3 - t remains positive and later knocks get quieter.
        add(b, knock, r.range(0.3f, 0.9f) * (1.3f - t), t);
    }
    return finish("debris", b, 0.7f);
}

Sound bounce() {
    Rng r(704);
    Buf b = silence(0.25f);
    add(b, thump(0.2f, 190, 120, 0.02f, 0.001f, 0.05f), 1.0f, 0);
    add(b, noise(r, 0.1f, Biquad::LOW, 800, 400, 0.02f, 0.7f, 0.001f, 0.03f), 0.7f, 0);
    add(b, noise(r, 0.03f, Biquad::BAND, 2500, 2500, 1, 2.0f, 0.0005f, 0.01f), 0.4f, 0);
    return finish("bounce", b, 0.5f);
}

Sound impact() {
    Rng r(705);
    Buf b = silence(0.25f);
    add(b, noise(r, 0.05f, Biquad::HIGH, 2000, 2000, 1, 0.7f, 0.0002f, 0.006f), 1.0f, 0);
    add(b, noise(r, 0.2f, Biquad::BAND, 3500, 2500, 0.05f, 1.0f, 0.001f, 0.04f), 0.6f, 0);
    add(b, crackle(r, 0.2f, 1500, 4000, 0.04f), 0.2f, 0.002f);
    add(b, thump(0.08f, 240, 180, 0.01f, 0.0005f, 0.02f), 0.5f, 0);
    return finish("impact", b, 0.55f);
}

// ---- interface

Buf tone(float seconds, float freq, float attack, float release) {
    Buf b = silence(seconds);
    for (size_t i = 0; i < b.size(); i++) {
        float t = float(i) / RATE;
        // The smallest of the three terms shapes a trapezoid: rise, full level, fall. The release
        // must fit into the length along with the attack, or full level is never reached.
        float a = std::min({1.0f, t / attack, (seconds - t) / release});
        float w = 2 * PI * freq * t;
        b[i] = (std::sin(w) + 0.22f * std::sin(3 * w) + 0.08f * std::sin(5 * w)) * std::max(0.0f, a);
    }
    return b;
}

Sound beep(const char* name, float freq) {
    return finish(name, tone(0.17f, freq, 0.004f, 0.04f), 0.35f);
}

Sound pickup() {
    Buf b = silence(0.6f);
    float notes[2] = {1318.5f, 1975.5f};
    for (int k = 0; k < 2; k++) {
        Buf n = silence(0.5f);
        for (size_t i = 0; i < n.size(); i++) {
            float t = float(i) / RATE, w = 2 * PI * notes[k] * t;
            n[i] = (std::sin(w) + 0.3f * std::sin(2 * w) + 0.1f * std::sin(3 * w)) * env(t, 0.003f, 0.16f);
        }
        // The second note enters 75 ms after the first and a little louder, while the first still
        // rings.
        add(b, n, k ? 0.9f : 0.7f, k * 0.075f);
    }
    return finish("pickup", reverb(b, 0.2f, 0.6f, 0.4f, 0.2f), 0.55f);
}

Sound horn() {
    const float len = 1.5f;
    Buf b = silence(len);
    Biquad f(Biquad::LOW);
    f.set(1800, 0.8f);
    // The phases, in cycles, start apart so that the jumps of the three saws do not fall on the
    // same sample and make a spike at the onset.
    float phase[3] = {0, 0.3f, 0.6f};
    const float freq[3] = {233.1f, 293.7f, 349.2f};
    for (size_t i = 0; i < b.size(); i++) {
        float t = float(i) / RATE;
        // The pitch begins 3 % flat and settles with a time constant of 50 ms, so the lowest note
        // climbs from about 226 to 233.1 Hz.
        float rise = 1 - 0.03f * std::exp(-t / 0.05f);
        float s = 0;
        for (int k = 0; k < 3; k++) {
            // Each note has its own vibrato rate, 5, 5.7 and 6.4 Hz, so the three drift against
            // each other instead of wobbling as one.
            phase[k] += freq[k] * rise * (1 + 0.006f * std::sin(2 * PI * (5 + k * 0.7f) * t)) / RATE;
            phase[k] -= std::floor(phase[k]);
            s += 1 - 2 * phase[k];
        }
        float a = std::min({1.0f, t / 0.06f, (len - t) / 0.25f});
        b[i] = f.run(s) * std::max(0.0f, a);
    }
    return finish("horn", reverb(b, 0.4f, 0.7f, 0.5f, 0.25f), 0.6f);
}

// The name differs from the sound's own because switch is a keyword.
Sound switch_sound() {
    Rng r(800);
    Buf b = silence(0.22f);
    add(b, noise(r, 0.12f, Biquad::BAND, 1200, 900, 0.05f, 1.0f, 0.01f, 0.03f), 0.3f, 0);  // cloth
    add(b, click(r, 2000, 0.005f, 0.3f), 0.8f, 0.0f);
    add(b, click(r, 1400, 0.006f, 0.5f), 0.9f, 0.07f);
    return finish("switch", b, 0.45f);
}

Sound empty() {
    Rng r(801);
    Buf b = silence(0.12f);
    add(b, click(r, 3500, 0.004f, 0.1f), 1.0f, 0);
    add(b, ping(0.1f, {{5000, 0.015f}}), 0.2f, 0.002f);
    return finish("empty", b, 0.5f);
}

// A short fanfare in stereo: a plucked, brassy lead over a held chord.
Sound intro() {
    const float len = 2.3f;
    Buf left = silence(len), right = silence(len);
    // Adds one note to both channels. pan runs from 0 for left to 1 for right and splits the gain
    // linearly.
    auto note = [&](float start, float freq, float dur, float gain, float pan) {
        // The extra 0.4 s holds the release: with its 80 ms time constant the note is down to
        // e^-5, about 0.7 %, at the end.
        Buf n = silence(dur + 0.4f);
        Biquad f(Biquad::LOW);
        float phase = 0;
        for (size_t i = 0; i < n.size(); i++) {
            float t = float(i) / RATE;
            if ((i & 15) == 0)
                f.set(900 + 3500 * env(t, 0.01f, 0.15f), 0.9f);
            phase += freq / RATE;
            phase -= std::floor(phase);
            float saw = 1 - 2 * phase, w = 2 * PI * freq * t;
            float bell = std::sin(w) * env(t, 0.002f, 0.5f) + 0.25f * std::sin(2.76f * w) * env(t, 0.002f, 0.12f);
            float sustain = t < dur ? 1 : std::exp(-(t - dur) / 0.08f);
            n[i] = (f.run(saw) * 0.6f + bell * 0.5f) * std::min(1.0f, t / 0.008f) * sustain;
        }
        add(left, n, gain * (1 - pan) , start);
        add(right, n, gain * pan, start);
    };
    note(0.00f, 392.0f, 0.13f, 0.8f, 0.4f);   // G4
    note(0.15f, 523.3f, 0.13f, 0.8f, 0.6f);   // C5
    note(0.30f, 659.3f, 0.13f, 0.8f, 0.4f);   // E5
    note(0.45f, 784.0f, 0.25f, 0.9f, 0.6f);   // G5
    const float chord[4] = {523.3f, 659.3f, 784.0f, 1046.5f};
    for (int k = 0; k < 4; k++)
        note(0.78f, chord[k] * (k & 1 ? 1.002f : 0.998f), 1.1f, 0.55f, k & 1 ? 0.7f : 0.3f);
    left = reverb(left, 0.5f, 0.75f, 0.4f, 0.3f);
    // The slightly larger room makes the right tail differ from the left, so the echo does not
    // collapse to the centre.
    right = reverb(right, 0.5f, 0.77f, 0.4f, 0.3f);
    Buf both(std::max(left.size(), right.size()) * 2, 0.0f);
    // Samples are interleaved left then right, as finish with two channels and the WAV format both
    // expect. The shorter side is padded with silence.
    for (size_t i = 0; i < both.size() / 2; i++) {
        both[2 * i] = i < left.size() ? left[i] : 0;
        both[2 * i + 1] = i < right.size() ? right[i] : 0;
    }
    return finish("intro", both, 0.65f, 2);
}

}  // namespace

// Builds the list in a fixed order. Each sound that uses noise seeds its own Rng, so adding,
// removing or reordering sounds does not change the samples of the others.
std::vector<Sound> sounds_build() {
    std::vector<Sound> out;
    for (int n = 1; n <= 4; n++)
        out.push_back(footstep(n));
    for (int n = 1; n <= 4; n++)
        out.push_back(wade(n));
    out.push_back(jump());
    out.push_back(land());
    out.push_back(splash("waterjump", 303, 0.3f, 0.45f));
    out.push_back(splash("waterland", 304, 1.0f, 0.6f));
    out.push_back(explode());
    out.push_back(waterexplode());
    out.push_back(grenadebounce());
    out.push_back(pin());
    out.push_back(fallhurt());
    out.push_back(pickup());
    out.push_back(horn());
    out.push_back(semishoot());
    out.push_back(semireload());
    out.push_back(smgshoot());
    out.push_back(smgreload());
    out.push_back(shotgunshoot());
    out.push_back(shotgunreload());
    out.push_back(cock());
    out.push_back(hitground());
    out.push_back(hitplayer());
    out.push_back(build());
    out.push_back(woosh());
    out.push_back(whack());
    out.push_back(death());
    out.push_back(beep("beep1", 1760));  // the last count, higher
    out.push_back(beep("beep2", 880));
    out.push_back(switch_sound());
    out.push_back(empty());
    out.push_back(intro());
    out.push_back(debris());
    out.push_back(bounce());
    out.push_back(impact());
    return out;
}

// Writes a 44-byte header and then 16-bit samples. The numbers are split into bytes by shifting,
// lowest first, so the result does not depend on the host's byte order.
std::vector<uint8_t> wav_encode(const Sound& s) {
    std::vector<uint8_t> out;
    auto tag = [&](const char* t) {
        // Exactly four characters are read, which is why "fmt " needs its trailing space.
        for (int k = 0; k < 4; k++)
            out.push_back(uint8_t(t[k]));
    };
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; k++)
            out.push_back(uint8_t(v >> (8 * k)));
    };
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    // The samples of all channels are counted here, two bytes each. The size is thus even and the
    // chunk needs no padding byte.
    uint32_t data = uint32_t(s.samples.size() * 2);
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data heading make 36. 1000 mono samples give 2000 bytes of data, 2036 here and a
    // file of 2044.
    u32(36 + data);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(uint32_t(s.channels));
    u32(uint32_t(s.rate));
    // Bytes per second, then bytes per frame, then bits per sample; all three must match the
    // two-byte samples written below.
    u32(uint32_t(s.rate * s.channels * 2));
    u16(uint32_t(s.channels * 2));
    u16(16);
    tag("data");
    u32(data);
    for (float v : s.samples) {
        // Without the clamp, a value beyond full scale would wrap round to the opposite sign in
        // the 16-bit cast. Scaling by 32767 keeps both ends symmetric: -1 becomes -32767, stored
        // as the bytes 01 80.
        int q = int(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        u16(uint32_t(uint16_t(int16_t(q))));
    }
    return out;
}
