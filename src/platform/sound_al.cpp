// The sound device through OpenAL Soft: one buffer per sample, one source per playing
// sound. Every failure here is survivable: a sample whose buffer cannot be made stays
// silent, and a sound that gets no source is skipped (the core warns once).
#include <AL/al.h>
#include <AL/alc.h>

#include "base/log.h"
#include "media/sound.h"
#include "platform/sound_al.h"

namespace {

// Indexed by sample. Zero means no usable buffer: upload stores a name only once the data is in,
// and source_start refuses a sample whose slot is still zero.
ALuint buffers[SOUND_COUNT] = {};

// Neither handle is stored: the context stays current, and close_device finds both again through
// it.
sound_open_result open_device() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return SOUND_OPEN_NO_DEVICE;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return SOUND_OPEN_NO_CONTEXT;
    }
    // Gain is full up to the reference distance and falls linearly to the maximum: with 10 and 50,
    // a sound at 30 plays at half.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    return SOUND_OPEN_OK;
}

void upload(sound_sample sample, const int16_t* pcm, size_t count, int rate) {
    // OpenAL keeps an error until it is read, so an older one would be blamed on this buffer.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        log_warn("Could not create a sound buffer for %s", sound_samples[sample].path);
        return;
    }
    alBufferData(buffer, AL_FORMAT_MONO16, pcm, static_cast<ALsizei>(count * sizeof(int16_t)), rate);
    if (alGetError() != AL_NO_ERROR) {
        log_warn("Could not fill the sound buffer for %s", sound_samples[sample].path);
        alDeleteBuffers(1, &buffer);
        return;
    }
    buffers[sample] = buffer;
}

// Returns 0 when nothing plays; otherwise the caller holds the source until source_delete. One
// error check after the play call covers all the settings before it.
uint32_t source_start(sound_sample sample, const sound_source_params& p) {
    if (!buffers[sample])
        return 0;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    alSourcef(source, AL_PITCH, 1);
    alSourcef(source, AL_GAIN, 1);
    alSourcef(source, AL_REFERENCE_DISTANCE, p.reference_distance);
    alSourcef(source, AL_MAX_DISTANCE, p.max_distance);
    alSource3f(source, AL_POSITION, p.position[0], p.position[1], p.position[2]);
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    // A relative source takes its position as an offset from the listener, so it moves along with
    // it.
    alSourcei(source, AL_SOURCE_RELATIVE, p.relative ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffers[sample]));
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        alGetError();
        return 0;
    }
    return source;
}

// A name OpenAL rejects raises an error and so counts as not playing.
bool source_playing(uint32_t source) {
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return alGetError() == AL_NO_ERROR && (state == AL_PLAYING || state == AL_INITIAL);
}

void source_move(uint32_t source, const float position[3], const float velocity[3]) {
    alSource3f(source, AL_POSITION, position[0], position[1], position[2]);
    alSource3f(source, AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
}

void source_delete(uint32_t source) {
    ALuint name = source;
    alSourceStop(name);
    alDeleteSources(1, &name);
    // Drops any error from the two calls above, which source_playing would otherwise read as its
    // own.
    alGetError();
}

void listener(const float position[3], const float velocity[3], const float at[3]) {
    alListener3f(AL_POSITION, position[0], position[1], position[2]);
    alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
    // Two vectors, forward then up: `at` is a direction, not a point to look at.
    const ALfloat orientation[6] = {at[0], at[1], at[2], 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
}

// Scales the whole mix, since each source keeps its own gain at 1.
void set_gain(float gain) {
    alListenerf(AL_GAIN, gain);
}

// Buffers go first, while the context their deletion needs is still current; the context must then
// be released before it is destroyed, and the device closes last.
void close_device() {
    for (ALuint& buffer : buffers)
        if (buffer) {
            alDeleteBuffers(1, &buffer);
            buffer = 0;
        }
    ALCcontext* context = alcGetCurrentContext();
    if (!context)
        return;
    ALCdevice* device = alcGetContextsDevice(context);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    if (device)
        alcCloseDevice(device);
}

}  // namespace

void sound_al_install() {
    // Matched by position, so the order must follow the backend's fields.
    sound_set_backend({open_device, upload, source_start, source_playing, source_move, source_delete, listener, set_gain,
                       close_device});
}
