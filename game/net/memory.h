// The memory ENet works in. Every packet ENet sends or receives takes a few
// small blocks (the packet, its bytes, the command carrying it, the
// acknowledgement) and gives them back within a few frames; taken from the C
// heap, a game over the network would allocate every frame. ENet takes its
// blocks here instead: kept by size class and handed out again, so once a game
// has run for a moment the network allocates nothing more.
//
// Single-threaded, like everything ENet does in the game.
#pragma once

#include <cstddef>
#include <cstdint>

namespace netmemory {

// ENet's allocator: a block of at least `size` bytes, aligned for any type, or
// null when the heap has none.
void* Allocate(size_t size);
void Release(void* block);

// Blocks taken from the C heap so far: what a steady game must not raise.
uint64_t HeapAllocations();

// Starts ENet on these blocks, once for the process (whoever in it uses ENet
// first: ENet frees every block through the allocator it was started with).
// False, with one log line, when ENet cannot start.
bool StartEnet();

}  // namespace netmemory
