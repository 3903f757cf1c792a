// Package entries read ahead of their loads.
//
// While the main thread makes the window and the device, a thread of its own
// opens the game's packages with readers of its own that log nothing and reads
// what start-up is going to ask of them: first the pictures it names, in their
// order, decoded as well; then every other entry of the package, in the order
// of its table. A PackageFile given this read-ahead (SetReadAhead) then hands
// out those bytes and pictures instead of reading them again, when they were
// read from the same entry of the same file (the same device, inode, length and
// modification time): the same bytes, through the same decoder for a picture,
// so the same texels.
//
// Whatever went wrong ahead (a package or entry missing or corrupt, a picture
// that does not decode, no memory) is left for the load to meet again itself,
// so the log says exactly what it says without a read-ahead, in the same
// place. An entry asked for before the thread began on it is left to the load
// as well, and the thread skips it; one the thread is on is waited for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/resources/package_file.h"
#include "platform/d3dx/image.h"

class PackageReadAhead {
  public:
    // A game package (opened as PackageFile::OpenGamePackage opens it) and the
    // pictures to read and decode first, in the order they will be loaded.
    struct Package {
        std::string fileName;
        std::vector<std::string> pictures;
    };

    PackageReadAhead() = default;
    ~PackageReadAhead();
    PackageReadAhead(const PackageReadAhead&) = delete;
    PackageReadAhead& operator=(const PackageReadAhead&) = delete;

    // Starts reading ahead, one package after the other (what an earlier start
    // left is dropped first). Without a thread to do it (none could be started)
    // every load just reads for itself.
    void Start(std::vector<Package> packages);
    // Lets the thread finish the entry it is on and drops what was not taken.
    void Stop();
    // Waits until the thread has been through everything; what it read stays
    // to be taken.
    void WaitUntilRead();

    // Entry `index` of the open `package`, read ahead: its bytes in a malloc
    // block the caller owns (and frees), or its decoded picture. False when
    // there is none to take (never read ahead, failed ahead, taken already, read
    // from another file or entry, or a picture asked for as bytes or the other
    // way round), and then the caller reads it itself.
    bool TakeBytes(const PackageFile& package, int32_t index, uint8_t** bytes, int32_t* length);
    bool TakePicture(const PackageFile& package, int32_t index, d3dx::DecodedImage* picture);

  private:
    enum class State : uint8_t { Waiting, Reading, Ready, Failed, Taken };

    struct Slot {
        size_t package = 0;  // its index in fileNames_
        std::string entry;   // lower-cased, as the package lists it
        bool picture = false;
        State state = State::Waiting;
        uint8_t* bytes = nullptr;
        int32_t length = 0;
        d3dx::DecodedImage decoded;
    };

    void Run();
    // The slot of `index` in `package` that is not taken yet, waited for while it
    // is being read; marked taken. Null when there is none or it is not ready.
    Slot* Claim(std::unique_lock<std::mutex>& lock, const PackageFile& package, int32_t index,
                bool picture);
    // Adds the entries of the open `package` not listed yet, as bytes.
    void ListTheRest(const PackageFile& package, size_t index);
    static bool Read(PackageFile& package, Slot& slot);
    static void Drop(Slot& slot);

    std::vector<std::string> fileNames_;
    std::vector<PackageFile::FileStamp> stamps_;  // each package's file, as its reader found it
    std::deque<Slot> slots_;                      // pushed by the thread: slots never move
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;
};
