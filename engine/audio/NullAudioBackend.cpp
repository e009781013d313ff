#include "engine/audio/AudioBackend.h"

namespace {

/// Hands out voice ids and plays nothing: headless runs and machines without sound.
class NullAudioBackend final : public AudioBackend {
public:
    const char* Name() const override { return "null"; }
    int CreateVoice() override { return ++m_Next; }
    void DestroyVoice(int) override {}
    void Start(int, const AudioClipPtr&, bool, float) override {}
    void Stop(int) override {}
    void SetParams(int, const VoiceParams&) override {}

private:
    int m_Next = 0;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeNullAudioBackend() { return std::make_unique<NullAudioBackend>(); }
