#include "engine/resources/package_file.h"

#include <sys/types.h>
#include <zlib.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/core/debug_log.h"
#include "engine/resources/package_directory.h"
#include "engine/resources/package_key.h"
#include "engine/resources/package_read_ahead.h"
#include "engine/resources/startup_times.h"
#include "platform/os/port.h"

namespace {

DebugLog debugLog;

constexpr char kMagic[] = "[ZORPKGFILE]";
constexpr size_t kMagicLength = sizeof kMagic - 1;
constexpr int kFirstVersion = 100;  // 'd'
constexpr int kLastVersion = 103;   // 'g'
// Magic, version, count and data offset: where the entry table begins.
constexpr uint64_t kTableStart = kMagicLength + 1 + 4 + 2;
// The smallest entry record: stored size and a name-length byte.
constexpr uint64_t kMinRecordSize = 5;
constexpr int kMaxNameLength = 127;

// Only the 26 capital letters fold; accented bytes stay as they are, so a
// name matches the same bytes whatever the code page of whoever packed it.
void FoldToLower(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
    }
}

bool ReadBytes(FILE* stream, void* out, size_t size) {
    return std::fread(out, 1, size, stream) == size;
}

bool ReadU16(FILE* stream, uint16_t& value) {
    uint8_t bytes[2];
    if (!ReadBytes(stream, bytes, sizeof bytes))
        return false;
    value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool ReadU32(FILE* stream, uint32_t& value) {
    uint8_t bytes[4];
    if (!ReadBytes(stream, bytes, sizeof bytes))
        return false;
    value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
            (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// -1 when the length cannot be told (not a regular, seekable file).
int64_t StreamLength(FILE* stream) {
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t length = ftello(stream);
    if (fseeko(stream, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

}  // namespace

void PackageFile::Warn(const char* format, ...) const {
    if (quiet_)
        return;
    va_list args;
    va_start(args, format);
    debugLog.WarningV(format, args);
    va_end(args);
}

void PackageFile::Note(const char* format, ...) const {
    if (quiet_)
        return;
    va_list args;
    va_start(args, format);
    debugLog.WriteV(format, args);
    va_end(args);
}

PackageFile::~PackageFile() {
    Close();
}

void PackageFile::Release() {
    if (stream_ != nullptr)
        std::fclose(stream_);
    stream_ = nullptr;
    if (entries_ != nullptr) {
        for (int32_t i = 0; i < entryCount_; ++i) std::free(entries_[i].name);
        std::free(entries_);
    }
    entries_ = nullptr;
    entryCount_ = 0;
    open_ = false;
    path_[0] = '\0';
    scrambled_ = false;
    compressed_ = false;
    fileLength_ = 0;
    stamp_ = FileStamp();
}

bool PackageFile::Open(const char* fileName, const char* directory) {
    const StartupTimer timer(StartupPart::Packages);
    // Opening over an open package would leak its stream and table.
    if (open_)
        Close();
    if (fileName == nullptr)
        fileName = "";
    if (directory == nullptr)
        directory = "";

    const int pathLength = std::snprintf(path_, sizeof path_, "%s%s", directory, fileName);
    // A cut path would name some other file: refuse it rather than open that.
    if (pathLength < 0 || pathLength >= kPathCapacity) {
        Warn("Não foi possivel abrir arquivo de pacotes %s.", path_);
        Release();
        return false;
    }

    stream_ = std::fopen(path_, "rb");
    if (stream_ == nullptr) {
        Warn("Não foi possivel abrir arquivo de pacotes %s.", path_);
        Release();
        return false;
    }
    const int64_t length = StreamLength(stream_);
    fileLength_ = length < 0 ? 0 : static_cast<uint64_t>(length);
    os::FileIdentity identity;
    if (os::IdentifyOpenFile(stream_, &identity)) {
        stamp_.device = identity.device;
        stamp_.inode = identity.inode;
        stamp_.length = identity.length;
        stamp_.modifiedSeconds = identity.modifiedSeconds;
        stamp_.modifiedNanoseconds = identity.modifiedNanoseconds;
    }

    char magic[kMagicLength + 1] = {};
    const size_t magicRead = std::fread(magic, 1, kMagicLength, stream_);
    if (magicRead != kMagicLength || std::strcmp(magic, kMagic) != 0) {
        Warn("Arquivo %s não reconhecido como ZOR Package File. %s", path_, magic);
        Release();
        return false;
    }

    // From here on every short read means a cut or corrupt header or table.
    auto headerError = [this]() {
        Warn("Erro ao ler hearder de ZOR Package File %s.", path_);
        Release();
        return false;
    };

    int8_t version = 0;
    if (!ReadBytes(stream_, &version, 1))
        return headerError();
    if (version < kFirstVersion || version > kLastVersion) {
        Warn("Versão de pacote incompactivel, versão encontrada %d.", version);
        Release();
        return false;
    }
    scrambled_ = version == 'e' || version == 'g';
    compressed_ = version == 'f' || version == 'g';

    uint32_t rawCount = 0;
    if (!ReadU32(stream_, rawCount))
        return headerError();
    const int32_t count = static_cast<int32_t>(rawCount);
    if (count <= 0)
        return headerError();
    // Every record takes at least five bytes after the header, so a count the
    // file cannot hold is known before a table of that size is asked for.
    const uint64_t room = fileLength_ > kTableStart ? fileLength_ - kTableStart : 0;
    if (static_cast<uint64_t>(count) > room / kMinRecordSize)
        return headerError();

    entries_ =
        static_cast<PackageEntry*>(std::calloc(static_cast<size_t>(count), sizeof *entries_));
    if (entries_ == nullptr) {
        Warn("Memória insuficiente para criar lista de pacote.");
        Release();
        return false;
    }
    entryCount_ = count;

    uint16_t dataOffset = 0;
    if (!ReadU16(stream_, dataOffset))
        return headerError();
    uint64_t running = dataOffset;

    for (int32_t i = 0; i < count; ++i) {
        PackageEntry& entry = entries_[i];
        uint8_t nameLength = 0;
        if (!ReadU32(stream_, entry.storedSize) || !ReadBytes(stream_, &nameLength, 1)) {
            return headerError();
        }
        // No packer writes a longer name; such a byte means the table is garbage.
        if (nameLength > kMaxNameLength)
            return headerError();
        entry.name = static_cast<char*>(std::malloc(nameLength + 1u));
        if (entry.name == nullptr) {
            Warn("Memória insuficiente para criar lista de pacote.");
            Release();
            return false;
        }
        entry.name[nameLength] = '\0';
        if (!ReadBytes(stream_, entry.name, nameLength))
            return headerError();
        FoldToLower(entry.name);
        // Offsets are 32-bit: an entry starting past that cannot be addressed.
        if (running > UINT32_MAX)
            return headerError();
        entry.dataOffset = static_cast<uint32_t>(running);
        running += entry.storedSize;
    }

    if (compressed_) {
        const uint64_t trailerSize = 4 * static_cast<uint64_t>(count);
        if (trailerSize > fileLength_ ||
            fseeko(stream_, static_cast<off_t>(fileLength_ - trailerSize), SEEK_SET) != 0) {
            return headerError();
        }
        for (int32_t i = 0; i < count; ++i) {
            if (!ReadU32(stream_, entries_[i].unpackedSize))
                return headerError();
        }
    } else {
        if (length < 0 || static_cast<uint64_t>(length) != running) {
            Warn("Erro de CRC lendo pacote %s.", path_);
            Release();
            return false;
        }
    }

    if (fseeko(stream_, 0, SEEK_SET) != 0)
        return headerError();
    Note("Arquivo de pacote %s aberto com sucesso.", path_);
    Note("----Estatísticas do Pacote lido----");
    Note(" Versão: %d ", version);
    Note(" Numero de arquivos no pacote: %d ", count);
    Note("%s", "");
    open_ = true;
    return true;
}

bool PackageFile::OpenGamePackage(const char* fileName) {
    const StartupTimer timer(StartupPart::Packages);
    return Open(fileName, PackageDirectory(fileName).c_str());
}

bool PackageFile::Close() {
    if (!open_)
        return false;
    Release();
    return true;
}

int32_t PackageFile::Find(const char* name, bool logMissing) {
    if (name == nullptr)
        name = "";
    if (!open_) {
        Warn("Tentando ler %s em pacote não aberto ou inexistente.", name);
        return -1;
    }
    char query[kMaxQueryLength + 1];
    std::snprintf(query, sizeof query, "%s", name);
    FoldToLower(query);
    for (int32_t i = 0; i < entryCount_; ++i) {
        if (std::strcmp(query, entries_[i].name) == 0)
            return i;
    }
    if (logMissing) {
        Warn("Arquivo %s não encontrado no pacote %s.", query, path_);
    }
    return -1;
}

bool PackageFile::TakePicture(int32_t index, d3dx::DecodedImage* picture) {
    return readAhead_ != nullptr && readAhead_->TakePicture(*this, index, picture);
}

int32_t PackageFile::Read(int32_t index, uint8_t*& buffer, bool logErrors) {
    if (index < 0 || index >= entryCount_ || stream_ == nullptr)
        return 0;
    const StartupTimer timer(StartupPart::Packages);
    uint8_t* ahead = nullptr;
    int32_t aheadLength = 0;
    if (readAhead_ != nullptr && readAhead_->TakeBytes(*this, index, &ahead, &aheadLength)) {
        std::free(buffer);
        buffer = ahead;
        return aheadLength;
    }
    const PackageEntry& entry = entries_[index];

    // Every failure below leaves the caller with no block: whatever it passed
    // in is released, so a result of 0 always comes with a null buffer.
    auto fail = [&buffer]() {
        std::free(buffer);
        buffer = nullptr;
        return 0;
    };
    auto readError = [&]() {
        if (logErrors) {
            Warn("Erro ao ler dados referentes ao índice %d do pacote %s.", index, path_);
        }
        return fail();
    };
    auto inflateError = [&]() {
        Warn("Erro ao descomprimir dados referentes ao índice %d do pacote %s.", index, path_);
        return fail();
    };

    const uint32_t storedSize = entry.storedSize;
    // An empty entry has nothing to deliver (0 is the failure length), and
    // bytes past the end of the file cannot be read whole: both are refused
    // before a block is sized from a table that may be corrupt.
    if (storedSize == 0 || storedSize > INT32_MAX ||
        static_cast<uint64_t>(entry.dataOffset) + storedSize > fileLength_) {
        return readError();
    }
    if (compressed_) {
        // Nothing to inflate into, a size no stream of this length can inflate
        // to, or one beyond any asset of ours: corrupt, refused without
        // allocating it.
        const uint32_t unpacked = entry.unpackedSize;
        if (unpacked == 0 || unpacked > kMaxUnpackedSize ||
            static_cast<uint64_t>(unpacked) >
                static_cast<uint64_t>(storedSize) * kMaxInflateRatio) {
            return inflateError();
        }
    }

    // realloc keeps a caller's block when the allocator knows it is big
    // enough and moves it otherwise, so the reader never writes past a block
    // it was handed, whatever size the caller thought it had.
    void* stored = std::realloc(buffer, storedSize);
    if (stored == nullptr) {
        if (logErrors) {
            Warn("Memória insuficiente para carregar dados do pacote %s.", path_);
        }
        return fail();
    }
    buffer = static_cast<uint8_t*>(stored);

    if (fseeko(stream_, static_cast<off_t>(entry.dataOffset), SEEK_SET) != 0 ||
        !ReadBytes(stream_, buffer, storedSize)) {
        return readError();
    }
    if (scrambled_)
        ScramblePackageBytes(buffer, storedSize);
    if (!compressed_)
        return static_cast<int32_t>(storedSize);

    auto* unpacked = static_cast<uint8_t*>(std::malloc(entry.unpackedSize));
    if (unpacked == nullptr)
        return inflateError();
    uLongf unpackedLength = entry.unpackedSize;
    const int result = uncompress(unpacked, &unpackedLength, buffer, storedSize);
    std::free(buffer);
    buffer = unpacked;
    if (result != Z_OK)
        return inflateError();
    if (unpackedLength == 0)
        return readError();
    return static_cast<int32_t>(unpackedLength);
}

int32_t PackageFile::Read(int32_t index, void*& buffer, bool logErrors) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    const int32_t length = Read(index, bytes, logErrors);
    buffer = bytes;
    return length;
}

const char* PackageFile::EntryName(int32_t index) const {
    const PackageEntry* entry = Entry(index);
    return entry != nullptr ? entry->name : nullptr;
}

const PackageEntry* PackageFile::Entry(int32_t index) const {
    if (index < 0 || index >= entryCount_ || entries_ == nullptr)
        return nullptr;
    return &entries_[index];
}
