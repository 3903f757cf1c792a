// A host's name looked up on a thread of its own, as a name server may take
// seconds to answer and a frame may not wait for it. The thread holds the
// lookup until it ends, whether or not anybody still waits for the answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct NameLookup {
    std::string name;
    uint32_t host = 0;  // the IPv4 address found, in network order
    bool found = false;
    std::atomic<bool> done{false};
};

// The lookup begun; null (with one log line) when no thread can be started.
std::shared_ptr<NameLookup> LookUpName(const std::string& name);
// Dotted numbers read at once, with no lookup; false for anything else.
bool ReadAddress(const std::string& text, uint32_t* host);
