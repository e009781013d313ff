// OpenAL Soft output: the default device, or the ALC_SOFT_loopback device that renders into
// memory on request. Voices are AL sources placed relative to an identity listener; the
// AudioSystem does the listener maths. OpenAL's axes have -z ahead, so z is mirrored.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "engine/audio/AudioBackend.h"
#include "engine/core/Log.h"

namespace {

// Owns the device and context from construction on and closes both in its destructor. Each voice
// id leads to its own AL source, while buffers are keyed by clip id and shared between voices.
class OpenALBackend final : public AudioBackend {
public:
    OpenALBackend(ALCdevice* device, ALCcontext* context, bool loopback)
        : m_Device(device), m_Context(context), m_Loopback(loopback) {
        alcMakeContextCurrent(m_Context);
        // Gain falls as minDistance / distance, with the distance clamped to the min..max range:
        // with min 2 and max 10, a source at 8 plays at 2/8 = 0.25 and one at 20 stays at 2/10 =
        // 0.2.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        ALfloat orientation[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
        alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
        alListenerfv(AL_ORIENTATION, orientation);
        if (loopback)
            m_Render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(m_Device, "alcRenderSamplesSOFT"));
    }
    ~OpenALBackend() override {
        alcMakeContextCurrent(m_Context);
        // AL refuses to delete a buffer still attached to a source, so sources go before buffers;
        // the context is released before it is destroyed, and the device closes last.
        for (auto& [id, src] : m_Sources) {
            alSourceStop(src);
            alDeleteSources(1, &src);
        }
        for (auto& [id, buf] : m_Buffers) alDeleteBuffers(1, &buf.buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_Context);
        alcCloseDevice(m_Device);
    }

    const char* Name() const override { return m_Loopback ? "loopback" : "openal"; }

    int CreateVoice() override {
        // Clears an older error so the check below reports on alGenSources alone.
        alGetError();
        ALuint src = 0;
        alGenSources(1, &src);
        // Ids start at 1, so 0 is never found in m_Sources and later calls with it do nothing.
        if (alGetError() != AL_NO_ERROR) return 0;
        alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(src, AL_ROLLOFF_FACTOR, 1.0f);
        int id = ++m_Next;
        m_Sources[id] = src;
        return id;
    }

    void DestroyVoice(int voice) override {
        auto it = m_Sources.find(voice);
        if (it == m_Sources.end()) return;
        alSourceStop(it->second);
        alSourcei(it->second, AL_BUFFER, 0);
        alDeleteSources(1, &it->second);
        m_Sources.erase(it);
    }

    void Start(int voice, const AudioClipPtr& clip, bool loop, float offsetSeconds) override {
        auto it = m_Sources.find(voice);
        if (it == m_Sources.end() || !clip) return;
        ALuint buffer = BufferOf(clip);
        if (!buffer) return;
        ALuint src = it->second;
        // AL rejects a buffer change on a playing or paused source, so a restart has to stop it
        // first.
        alSourceStop(src);
        alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(src, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        // Only an offset strictly inside the clip is set: in a 2 s clip 0.5 starts there, while
        // 2.0 starts from the beginning.
        if (offsetSeconds > 0.0f && offsetSeconds < clip->Length()) alSourcef(src, AL_SEC_OFFSET, offsetSeconds);
        alSourcePlay(src);
    }

    void Stop(int voice) override {
        auto it = m_Sources.find(voice);
        if (it != m_Sources.end()) alSourceStop(it->second);
    }

    void SetParams(int voice, const VoiceParams& p) override {
        auto it = m_Sources.find(voice);
        if (it == m_Sources.end()) return;
        ALuint src = it->second;
        alSourcef(src, AL_GAIN, p.gain);
        // AL accepts only positive pitch, so 0 or a negative value becomes 0.001, close to
        // standstill.
        alSourcef(src, AL_PITCH, std::clamp(p.pitch, 0.001f, 16.0f));
        alSource3f(src, AL_POSITION, p.position.x, p.position.y, -p.position.z);
        alSourcef(src, AL_REFERENCE_DISTANCE, p.minDistance);
        alSourcef(src, AL_MAX_DISTANCE, p.maxDistance);
    }

    std::vector<float> Render(int frames) override {
        if (!m_Loopback || !m_Render || frames <= 0) return {};
        // Two floats per frame, as the loopback context is created for stereo float: 100 frames
        // need 200 values. Rendering also moves the playing sources forward by that many frames.
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        m_Render(m_Device, out.data(), frames);
        return out;
    }

private:
    struct Buffer {
        ALuint buffer;
        AudioClipPtr clip;  // held so the id is never reused while the buffer lives
    };
    // Returns the clip's cached buffer, or converts and uploads the samples on first use; 0 means
    // the upload failed. A failure is not cached, so the next Start tries again.
    ALuint BufferOf(const AudioClipPtr& clip) {
        auto it = m_Buffers.find(clip->InstanceId());
        if (it != m_Buffers.end()) return it->second.buffer;
        std::vector<int16_t> pcm(clip->Samples().size());
        // Clamping keeps loud samples from overflowing 16 bits: 1.5 becomes 32767, 0.5 becomes
        // 16384 and -1 becomes -32767.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(std::lround(std::clamp(clip->Samples()[i], -1.0f, 1.0f) * 32767.0f));
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)),
                     clip->Frequency());
        if (alGetError() != AL_NO_ERROR) {
            Log::Warning("Audio clip '{0}' could not be loaded", clip->Name());
            if (buffer) alDeleteBuffers(1, &buffer);
            return 0;
        }
        m_Buffers[clip->InstanceId()] = {buffer, clip};
        return buffer;
    }

    ALCdevice* m_Device;
    ALCcontext* m_Context;
    bool m_Loopback;
    LPALCRENDERSAMPLESSOFT m_Render = nullptr;
    std::map<int, ALuint> m_Sources;
    std::map<uint64_t, Buffer> m_Buffers;
    int m_Next = 0;
};

}  // namespace

// Returns nullptr when the device or context cannot be created; the device is then closed here,
// since no backend exists yet to do it.
std::unique_ptr<AudioBackend> MakeOpenALDeviceBackend() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return nullptr;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    return std::make_unique<OpenALBackend>(device, context, false);
}

std::unique_ptr<AudioBackend> MakeOpenALLoopbackBackend(int sampleRate) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return nullptr;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported =
        reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    if (!open || !supported) return nullptr;
    ALCdevice* device = open(nullptr);
    if (!device) return nullptr;
    if (!supported(device, sampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        alcCloseDevice(device);
        return nullptr;
    }
    // Key and value pairs ended by 0. Render sizes its buffer for this stereo float format, so the
    // two must change together.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, sampleRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    return std::make_unique<OpenALBackend>(device, context, true);
}
