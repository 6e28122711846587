#include "support/AudioCallLog.h"

#include "platform/xact3.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace Game::Testing {
namespace {

// Plain storage: the operators below run before and after any test, and inside the log's own allocations.
struct WatchState {
    std::vector<std::string>* log = nullptr;
    std::size_t armedSize = 0;
    std::string armedName;
    void* watched = nullptr;
    std::string watchedName;
    bool allocated = false;
    bool busy = false; // the log's own allocations are not watched
};

WatchState& state() {
    static WatchState instance;
    return instance;
}

void noteAllocation(void* block, std::size_t bytes) {
    WatchState& s = state();
    if (block && !s.busy && s.armedSize != 0 && bytes == s.armedSize) {
        s.watched = block;
        s.watchedName = std::move(s.armedName);
        s.armedSize = 0;
        s.allocated = true;
    }
}

void noteFree(void* block) {
    WatchState& s = state();
    if (block && block == s.watched && s.log && !s.busy) {
        s.busy = true;
        s.log->push_back("free " + s.watchedName);
        s.watched = nullptr;
        s.busy = false;
    }
}

std::vector<std::string>& entriesOf() {
    static std::vector<std::string> entries;
    return entries;
}

} // namespace

AudioCallLog::AudioCallLog() {
    entriesOf().clear();
    state().log = &entriesOf();
    platform::setXact3CallObserver([](std::string_view call) {
        state().busy = true;
        entriesOf().emplace_back(call);
        state().busy = false;
    });
}

AudioCallLog::~AudioCallLog() {
    platform::setXact3CallObserver({});
    WatchState& s = state();
    s.log = nullptr;
    s.armedSize = 0;
    s.watched = nullptr;
}

void AudioCallLog::watchBlockOfSize(std::size_t bytes, std::string name) {
    state().armedName = std::move(name);
    state().armedSize = bytes;
    state().allocated = false;
}

bool AudioCallLog::watchedBlockAllocated() const {
    return state().allocated;
}

const std::vector<std::string>& AudioCallLog::entries() const {
    return entriesOf();
}

void AudioCallLog::clear() {
    entriesOf().clear();
}

bool AudioCallLog::contains(std::string_view entry) const {
    return indexOf(entry) < entriesOf().size();
}

std::size_t AudioCallLog::indexOf(std::string_view entry) const {
    const auto& all = entriesOf();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), entry) - all.begin());
}

} // namespace Game::Testing

// Array allocations of the whole test program pass through here, so that the free of a file's block can be
// placed in the log. They forward to the single-object operators, which the sanitizers watch as usual.
void* operator new[](std::size_t bytes) {
    void* block = ::operator new(bytes);
    Game::Testing::noteAllocation(block, bytes);
    return block;
}

void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
    void* block = ::operator new(bytes, tag);
    Game::Testing::noteAllocation(block, bytes);
    return block;
}

void operator delete[](void* block) noexcept {
    Game::Testing::noteFree(block);
    ::operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    Game::Testing::noteFree(block);
    ::operator delete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Game::Testing::noteFree(block);
    ::operator delete(block);
}
