#include "support/theora_session.h"

#include <ogg/ogg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "display/resources/texture.h"
#include "media/video/theora_player.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/tasks/threads.h"

namespace test_support {

namespace {

struct ScriptedState {
    ScriptedSound* owner = nullptr;
    std::vector<std::unique_ptr<ScriptedVoice>> voices;
};

ScriptedState g_scripted;

int Acquire()
{
    ScriptedSound* s = g_scripted.owner;
    if (s->failDevice)
        return 0;
    ++s->deviceReferences;
    return 1;
}

void Release()
{
    --g_scripted.owner->deviceReferences;
}

void* CreateVoice(int channels, int rate, float, TheoraBlockDone done, void* context)
{
    ScriptedSound* s = g_scripted.owner;
    if (s->deviceReferences <= 0 || rate < s->refuseRateBelow)
        return nullptr;
    auto voice = std::make_unique<ScriptedVoice>();
    voice->channels = channels;
    voice->rate = rate;
    voice->done = done;
    voice->context = context;
    g_scripted.voices.push_back(std::move(voice));
    ++s->voicesMade;
    ++s->voicesAlive;
    return g_scripted.voices.back().get();
}

void DestroyVoice(void* voice)
{
    auto* v = static_cast<ScriptedVoice*>(voice);
    v->done = nullptr;
    v->started = false;
    --g_scripted.owner->voicesAlive;
}

int Start(void* voice)
{
    auto* v = static_cast<ScriptedVoice*>(voice);
    v->started = true;
    ++v->starts;
    return 1;
}

int Stop(void* voice)
{
    auto* v = static_cast<ScriptedVoice*>(voice);
    v->started = false;
    ++v->stops;
    return 1;
}

uint64_t FramesOf(const ScriptedVoice& v, size_t block)
{
    return v.blocks[block].size() / (size_t(v.channels) * 2);
}

int Submit(void* voice, const void* data, uint32_t bytes, uint32_t flags)
{
    auto* v = static_cast<ScriptedVoice*>(voice);
    const auto* p = static_cast<const uint8_t*>(data);
    v->blocks.emplace_back(p, p + bytes);
    v->flags.push_back(flags);
    if (g_scripted.owner->autoPlay) {
        v->samples += FramesOf(*v, v->blocks.size() - 1);
        ++v->finished;
        v->done(v->context);
    }
    return 1;
}

uint64_t SamplesPlayed(void* voice)
{
    return static_cast<ScriptedVoice*>(voice)->samples;
}

void SetVolume(void* voice, float volume)
{
    static_cast<ScriptedVoice*>(voice)->volume = volume;
}

constexpr TheoraAudioOps kScriptedOps = {Acquire, Release,       CreateVoice, DestroyVoice, Start,
                                         Stop,    Submit, SamplesPlayed, SetVolume};

const TheoraAudioOps* g_previousOps = nullptr;

} // namespace

ScriptedSound::ScriptedSound()
{
    g_scripted.owner = this;
    g_scripted.voices.clear();
    g_previousOps = bdTheoraSetAudio(&kScriptedOps);
}

ScriptedSound::~ScriptedSound()
{
    bdTheoraSetAudio(g_previousOps);
    g_scripted.voices.clear();
    g_scripted.owner = nullptr;
}

ScriptedVoice* ScriptedSound::Voice()
{
    return g_scripted.voices.empty() ? nullptr : g_scripted.voices.back().get();
}

int ScriptedSound::Play(uint64_t frames)
{
    ScriptedVoice* v = Voice();
    if (v == nullptr)
        return 0;
    v->samples += frames;
    uint64_t end = 0;
    for (size_t i = 0; i <= v->finished && i < v->blocks.size(); ++i)
        end += FramesOf(*v, i);
    int finished = 0;
    while (v->finished < v->blocks.size() && end <= v->samples) {
        ++v->finished;
        ++finished;
        if (v->done != nullptr)
            v->done(v->context);
        if (v->finished < v->blocks.size())
            end += FramesOf(*v, v->finished);
    }
    return finished;
}

int ScriptedSound::PlayAll()
{
    ScriptedVoice* v = Voice();
    if (v == nullptr)
        return 0;
    uint64_t total = 0;
    for (size_t i = 0; i < v->blocks.size(); ++i)
        total += FramesOf(*v, i);
    return Play(total > v->samples ? total - v->samples : 0);
}

CountedHeap::CountedHeap() : heap_(32ull << 20)
{
    params_.heap = heap_.get();
    params_.category = "Theora tests";
    params_.flags = kAllocLock | kAllocDelayed;
    params_.tag = kAllocTagDefault;
}

int CountedHeap::Blocks(const char* category) const
{
    int count = 0;
    for (const bkBlockHeader* b = heap_->area.first; b != nullptr; b = b->next) {
        if ((b->flags & kBlockInUse) == 0 || (b->flags & (kBlockParked | kBlockThreadCached)) != 0)
            continue;
        if (category == nullptr || (b->category != nullptr && std::strcmp(b->category, category) == 0))
            ++count;
    }
    return count;
}

int CountedHeap::DelayedBlocks() const
{
    int count = 0;
    for (const bkBlockHeader* b = heap_->area.first; b != nullptr; b = b->next) {
        if ((b->flags & kBlockInUse) != 0 && (b->flags & kBlockDelayed) != 0)
            ++count;
    }
    return count;
}

bdVideoInstance TheoraInstance(const std::string& name, uint32_t flags, bdVideoCallback callback, uintptr_t user,
                               AllocParams* params)
{
    bdVideoInstance instance{};
    instance.state = kVideoStateOpenTheora;
    instance.flags = flags;
    instance.callback = callback;
    instance.userValue = user;
    instance.volume = 255;
    instance.allocParams = params;
    instance.reopenBudget = kVideoReopenBudget;
    bkStrCopyN(instance.fileName, name.c_str(), kVideoNameChars);
    return instance;
}

bool StepUntil(bdVideoInstance* instance, const std::function<bool()>& done, int steps)
{
    for (int i = 0; i < steps; ++i) {
        if (done())
            return true;
        bdTheoraUpdate(instance);
        bSleep(1);
    }
    return done();
}

int TheoraTextureCount()
{
    const uint32_t names[2] = {HashNameExact("_theoradecode0"), HashNameExact("_theoradecode1")};
    int count = 0;
    int cursor = 0;
    for (bkResource* r = bkNextResource(nullptr, &cursor); r != nullptr; r = bkNextResource(r, &cursor)) {
        if (r->nameHash == names[0] || r->nameHash == names[1])
            ++count;
    }
    return count;
}

std::vector<uint32_t> ReadTexture(bdTexture* texture, int* width, int* height)
{
    std::vector<uint32_t> pixels;
    int pitch = 0;
    int format = 0;
    auto* rows = static_cast<const uint8_t*>(bdLockTextureLevel(texture, 0, width, height, &pitch, &format, 0));
    if (rows == nullptr)
        return pixels;
    pixels.resize(size_t(*width) * size_t(*height));
    for (int y = 0; y < *height; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(*width)], rows + size_t(y) * size_t(pitch), size_t(*width) * 4);
    bdUnlockTextureLevel(texture, 0, 0, 0);
    return pixels;
}

std::vector<OggPageSpan> OggPagesOf(const std::string& bytes)
{
    return OggPages(Bytes(bytes.begin(), bytes.end()));
}

size_t OggPageHeaderSize(const std::string& bytes, const OggPageSpan& page)
{
    return 27 + size_t(uint8_t(bytes[page.offset + 26]));
}

void SealOggPage(std::string* bytes, const OggPageSpan& span)
{
    const size_t header = OggPageHeaderSize(*bytes, span);
    ogg_page page{};
    page.header = reinterpret_cast<unsigned char*>(&(*bytes)[span.offset]);
    page.header_len = long(header);
    page.body = reinterpret_cast<unsigned char*>(&(*bytes)[span.offset + header]);
    page.body_len = long(span.length - header);
    ogg_page_checksum_set(&page);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace test_support
