#include "engine/resources/package_read_ahead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/os/port.h"

namespace {

// Whether `path` names the file `fileName`: the name itself or its last part.
bool NamesFile(const char* path, const std::string& fileName) {
    const size_t length = std::strlen(path);
    if (length < fileName.size() || fileName.compare(path + length - fileName.size()) != 0)
        return false;
    return length == fileName.size() || os::IsPathSeparator(path[length - fileName.size() - 1]);
}

std::string Folded(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

}  // namespace

PackageReadAhead::~PackageReadAhead() {
    Stop();
}

void PackageReadAhead::Start(std::vector<Package> packages) {
    Stop();
    stopping_ = false;
    for (size_t p = 0; p < packages.size(); ++p) {
        for (std::string& name : packages[p].pictures) {
            Slot& slot = slots_.emplace_back();
            slot.package = p;
            slot.entry = Folded(std::move(name));
            slot.picture = true;
        }
        fileNames_.push_back(std::move(packages[p].fileName));
    }
    stamps_.assign(fileNames_.size(), PackageFile::FileStamp());
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A page has one thread, and its packages are in memory already: every
    // load reads its own.
    return;
#endif
    try {
        thread_ = std::thread(&PackageReadAhead::Run, this);
    } catch (const std::system_error&) {
        // No thread: every slot stays waiting, and each load reads its own.
    }
}

void PackageReadAhead::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable())
        thread_.join();
    for (Slot& slot : slots_) Drop(slot);
    slots_.clear();
    stamps_.clear();
    fileNames_.clear();
}

void PackageReadAhead::WaitUntilRead() {
    if (thread_.joinable())
        thread_.join();
}

void PackageReadAhead::Drop(Slot& slot) {
    std::free(slot.bytes);
    slot.bytes = nullptr;
    slot.length = 0;
    slot.decoded = d3dx::DecodedImage();
}

void PackageReadAhead::Run() {
    for (size_t p = 0; p < fileNames_.size(); ++p) {
        PackageFile package;
        package.SetQuiet(true);
        const bool open = package.OpenGamePackage(fileNames_[p].c_str());
        if (open)
            ListTheRest(package, p);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stamps_[p] = package.Stamp();
        }
        for (size_t i = 0;; ++i) {
            Slot* slot = nullptr;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_ || i >= slots_.size())
                    break;
                slot = &slots_[i];
                if (slot->package != p || slot->state != State::Waiting)
                    continue;
                slot->state = open ? State::Reading : State::Failed;
            }
            const bool read = open && Read(package, *slot);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot->state = read ? State::Ready : State::Failed;
            }
            changed_.notify_all();
        }
    }
}

void PackageReadAhead::ListTheRest(const PackageFile& package, size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int32_t i = 0; i < package.EntryCount(); ++i) {
        const char* name = package.EntryName(i);
        const bool listed = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& slot) {
            return slot.package == index && slot.entry == name;
        });
        if (listed)
            continue;
        Slot& slot = slots_.emplace_back();
        slot.package = index;
        slot.entry = name;
    }
}

bool PackageReadAhead::Read(PackageFile& package, Slot& slot) {
    const int32_t index = package.Find(slot.entry.c_str(), false);
    uint8_t* block = nullptr;
    const int32_t length = package.Read(index, block, false);
    if (length <= 0 || block == nullptr) {
        std::free(block);
        return false;
    }
    if (!slot.picture) {
        slot.bytes = block;
        slot.length = length;
        return true;
    }
    const d3dx::DecodeStatus status =
        d3dx::DecodeImage(block, static_cast<size_t>(length), &slot.decoded);
    std::free(block);
    return status == d3dx::DecodeStatus::Ok;
}

PackageReadAhead::Slot* PackageReadAhead::Claim(std::unique_lock<std::mutex>& lock,
                                                const PackageFile& package, int32_t index,
                                                bool picture) {
    const char* name = package.EntryName(index);
    if (name == nullptr)
        return nullptr;
    for (size_t p = 0; p < fileNames_.size(); ++p) {
        if (!NamesFile(package.Path(), fileNames_[p]))
            continue;
        for (Slot& slot : slots_) {
            if (slot.package != p || slot.state == State::Taken || slot.entry != name)
                continue;
            if (slot.picture != picture)
                return nullptr;
            changed_.wait(lock, [&slot] { return slot.state != State::Reading; });
            const bool ready = slot.state == State::Ready && stamps_[p] == package.Stamp();
            slot.state = State::Taken;
            if (ready)
                return &slot;
            Drop(slot);
            return nullptr;
        }
        // Not listed yet: the thread has not opened the package. It will skip
        // what is read here.
        try {
            Slot& marker = slots_.emplace_back();
            marker.package = p;
            marker.entry = name;
            marker.state = State::Taken;
        } catch (const std::bad_alloc&) {
            // The thread reads it for nothing.
        }
        return nullptr;
    }
    return nullptr;
}

bool PackageReadAhead::TakeBytes(const PackageFile& package, int32_t index, uint8_t** bytes,
                                 int32_t* length) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot* slot = Claim(lock, package, index, false);
    if (slot == nullptr)
        return false;
    *bytes = slot->bytes;
    *length = slot->length;
    slot->bytes = nullptr;
    slot->length = 0;
    return true;
}

bool PackageReadAhead::TakePicture(const PackageFile& package, int32_t index,
                                   d3dx::DecodedImage* picture) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot* slot = Claim(lock, package, index, true);
    if (slot == nullptr)
        return false;
    *picture = std::move(slot->decoded);
    slot->decoded = d3dx::DecodedImage();
    return true;
}
