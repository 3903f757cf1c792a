#include "game/net/memory.h"

#include <enet/enet.h>

#include <cstdlib>
#include <new>

#include "game/sim/game_log.h"

namespace netmemory {

namespace {

// Classes of 32 bytes to 128 KiB, doubling; a larger block goes to the heap
// and back each time (ENet asks for none in play).
constexpr int kClasses = 13;
constexpr size_t kSmallest = 32;

// In front of each block: its class (kClasses for a block of its own), padded
// so the block keeps malloc's alignment.
struct alignas(std::max_align_t) Header {
    int32_t sizeClass;
};

struct FreeBlock {
    FreeBlock* next;
};

FreeBlock* freeBlocks[kClasses] = {};
uint64_t heapAllocations = 0;

int ClassOf(size_t size) {
    size_t capacity = kSmallest;
    for (int c = 0; c < kClasses; ++c, capacity *= 2) {
        if (size <= capacity)
            return c;
    }
    return kClasses;
}

size_t CapacityOf(int sizeClass) {
    return kSmallest << sizeClass;
}

}  // namespace

void* Allocate(size_t size) {
    const int sizeClass = ClassOf(size);
    if (sizeClass < kClasses && freeBlocks[sizeClass] != nullptr) {
        FreeBlock* block = freeBlocks[sizeClass];
        freeBlocks[sizeClass] = block->next;
        return block;
    }
    const size_t payload = sizeClass < kClasses ? CapacityOf(sizeClass) : size;
    if (payload > SIZE_MAX - sizeof(Header))
        return nullptr;
    void* raw = std::malloc(sizeof(Header) + payload);
    if (raw == nullptr)
        return nullptr;
    ++heapAllocations;
    auto* header = new (raw) Header{sizeClass};
    return header + 1;
}

void Release(void* block) {
    if (block == nullptr)
        return;
    Header* header = static_cast<Header*>(block) - 1;
    if (header->sizeClass >= kClasses) {
        std::free(header);
        return;
    }
    auto* free = new (block) FreeBlock{freeBlocks[header->sizeClass]};
    freeBlocks[header->sizeClass] = free;
}

uint64_t HeapAllocations() {
    return heapAllocations;
}

bool StartEnet() {
    static const bool started = [] {
        ENetCallbacks callbacks{};
        callbacks.malloc = Allocate;
        callbacks.free = Release;
        if (enet_initialize_with_callbacks(ENET_VERSION, &callbacks) != 0) {
            GameLog().Warning("Rede: a biblioteca ENet não pôde ser iniciada.");
            return false;
        }
        return true;
    }();
    return started;
}

}  // namespace netmemory
