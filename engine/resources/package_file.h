// PackageFile: the reader of the game's package files (".zpf").
//
// A package holds named entries, each optionally zlib-compressed and
// optionally scrambled with the package key. Open reads the header and the
// entry table once and keeps the file open; Find looks a name up (case-folded,
// ASCII only); Read hands one entry's bytes to the caller in a malloc block
// that the caller releases with free.
//
// Layout, little-endian:
//   0   12 bytes  "[ZORPKGFILE]"
//   12  1 byte    version: 'd' plain, 'e' scrambled, 'f' compressed, 'g' both
//   13  int32     entry count N (>= 1)
//   17  uint16    data offset D: where the first entry's stored bytes begin
//   19  N records { uint32 stored size; uint8 name length (< 128); name }
//   D   the stored bytes of every entry, in table order, no gaps
//   'f'/'g' only: the last 4*N bytes are the unpacked size of each entry.
#pragma once

#include <cstdint>
#include <cstdio>

class PackageReadAhead;
namespace d3dx {
struct DecodedImage;
}

struct PackageEntry {
    char* name = nullptr;       // lower-cased, NUL-terminated, owned by the package
    uint32_t storedSize = 0;    // bytes in the data area
    uint32_t unpackedSize = 0;  // from the trailer; compressed packages only
    uint32_t dataOffset = 0;    // absolute file offset of the stored bytes
};

class PackageFile {
  public:
    // What tells the open file from another one, or from itself rewritten: its
    // device and inode, its length and its modification time, as Open found
    // them. All zero while closed.
    struct FileStamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t length = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };

    // Path text capacity, terminator included.
    static constexpr int kPathCapacity = 256;
    // Longest query Find looks at; longer names are cut (no entry name is
    // longer than 127 bytes, so a cut query never matches by accident).
    static constexpr int kMaxQueryLength = 254;
    // Largest unpacked entry the reader will allocate. The game's biggest
    // asset is a small fraction of this; a trailer asking for more is corrupt.
    static constexpr uint32_t kMaxUnpackedSize = 256u * 1024u * 1024u;
    // zlib cannot expand one stored byte into more than about 1032 bytes.
    static constexpr uint32_t kMaxInflateRatio = 1032;

    PackageFile() = default;
    ~PackageFile();

    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    // Opens directory + fileName (joined as they are, no separator added).
    // Logs the statistics and returns true, or logs one warning and returns
    // false leaving the package closed. Call only on a closed package.
    bool Open(const char* fileName, const char* directory);

    // Opens one of the game's own packages: from the working directory when
    // it holds one, else from the installed game's data directory (see
    // package_directory.h). Logs and returns as Open does.
    bool OpenGamePackage(const char* fileName);

    // False when not open.
    bool Close();

    // Index of the first entry whose name equals `name` ignoring ASCII case,
    // or -1. On a closed package it always logs, whatever logMissing says.
    int32_t Find(const char* name, bool logMissing);

    // Reads entry `index`, descrambled and decompressed, into `buffer` and
    // returns its length, or 0 on failure with `buffer` null. `buffer` is
    // either null or a malloc block, which the reader may resize or release;
    // afterwards the caller owns whatever `buffer` holds. An index out of range
    // returns 0 silently and leaves `buffer` alone.
    int32_t Read(int32_t index, uint8_t*& buffer, bool logErrors);
    int32_t Read(int32_t index, void*& buffer, bool logErrors);

    // A quiet reader logs nothing at all, not even its failures: a second reader
    // of a package that another one, the one that reports, reads as well.
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    // Entries another thread reads ahead (package_read_ahead.h): Read hands out
    // their bytes from there, TakePicture their decoded pictures, whatever
    // package is open; null: none. It stays through Close and Open.
    void SetReadAhead(PackageReadAhead* ahead) { readAhead_ = ahead; }
    // Moves the decoded picture of entry `index` into `picture` when it was read
    // ahead; false when it was not, and then the caller reads it.
    bool TakePicture(int32_t index, d3dx::DecodedImage* picture);

    bool IsOpen() const { return open_; }
    int32_t EntryCount() const { return entryCount_; }
    // Lower-cased name of entry `index`, or null when out of range.
    const char* EntryName(int32_t index) const;
    // The whole record of entry `index`, or null when out of range.
    const PackageEntry* Entry(int32_t index) const;
    bool IsScrambled() const { return scrambled_; }
    bool IsCompressed() const { return compressed_; }
    // The path that was opened; empty while closed.
    const char* Path() const { return path_; }
    const FileStamp& Stamp() const { return stamp_; }

  private:
    void Release();
    // The log's Warning and Write, unless quiet.
    void Warn(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void Note(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    FILE* stream_ = nullptr;
    bool open_ = false;
    char path_[kPathCapacity] = {};
    int32_t entryCount_ = 0;
    PackageEntry* entries_ = nullptr;
    bool scrambled_ = false;
    bool compressed_ = false;
    bool quiet_ = false;
    PackageReadAhead* readAhead_ = nullptr;
    // Length of the file at Open: reads of entries whose bytes would lie past
    // it are refused before anything is allocated for them.
    uint64_t fileLength_ = 0;
    FileStamp stamp_;
};
