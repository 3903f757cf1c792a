// zpk: makes, lists, extracts and checks ZOR package files.
//
//   zpk create --version d|e|f|g OUT.zpf DIR        every file under DIR, named relative to it
//   zpk create --version d|e|f|g OUT.zpf FILE...    the files, named by their base names
//   zpk list PKG
//   zpk extract PKG [NAME] [-C DIR]
//   zpk verify PKG
//
//   zpk --log ...                                    also the engine's debug.log, here
//
// Every read goes through the engine's PackageFile, so the tool sees a package
// exactly as the game does; the reasons for a failed read are in the engine's
// debug.log, written only with --log. The tool's own messages go to stdout and
// stderr.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/resources/package_file.h"
#include "engine/resources/package_writer.h"

namespace fs = std::filesystem;

// A tool leaves no log where it is run unless asked (--log).
extern const bool kDebugLogAtStart = false;

namespace {

// Names come from the package: keep control bytes off the terminal.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return out;
}

bool ReadWholeFile(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWholeFile(const fs::path& path, const uint8_t* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
}

bool OpenPackage(PackageFile& package, const std::string& path) {
    if (package.Open(path.c_str(), ""))
        return true;
    std::fprintf(stderr, "zpk: cannot open %s as a package (--log tells why in debug.log)\n",
                 path.c_str());
    return false;
}

int Create(const std::string& versionText, const std::string& outPath,
           const std::vector<std::string>& inputs) {
    if (versionText.size() != 1 || versionText[0] < kPackagePlain ||
        versionText[0] > kPackageCompressedScrambled) {
        std::fprintf(stderr, "zpk: version must be d, e, f or g\n");
        return 1;
    }
    std::vector<std::pair<std::string, fs::path>> files;  // entry name, source
    std::error_code ec;
    if (inputs.size() == 1 && fs::is_directory(inputs[0], ec)) {
        const fs::path root = inputs[0];
        fs::recursive_directory_iterator it(root, ec);
        for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec))
                continue;
            files.emplace_back(it->path().lexically_relative(root).generic_string(), it->path());
        }
        if (ec) {
            std::fprintf(stderr, "zpk: cannot walk %s: %s\n", inputs[0].c_str(),
                         ec.message().c_str());
            return 1;
        }
        // Directory order is the file system's whim; a package should not be.
        std::sort(files.begin(), files.end());
    } else {
        for (const std::string& input : inputs) {
            if (!fs::is_regular_file(input, ec)) {
                std::fprintf(
                    stderr, "zpk: %s is not a file%s\n", input.c_str(),
                    fs::is_directory(input, ec) ? " (a directory must be the only input)" : "");
                return 1;
            }
            files.emplace_back(fs::path(input).filename().string(), input);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "zpk: nothing to pack\n");
        return 1;
    }

    std::vector<PackageSource> sources;
    for (const auto& [name, source] : files) {
        PackageSource entry;
        entry.name = name;
        if (!ReadWholeFile(source, entry.bytes)) {
            std::fprintf(stderr, "zpk: cannot read %s\n", source.string().c_str());
            return 1;
        }
        if (entry.bytes.empty()) {
            std::fprintf(stderr,
                         "zpk: warning: %s is empty; the engine cannot read empty entries\n",
                         source.string().c_str());
        }
        sources.push_back(std::move(entry));
    }
    std::string error;
    if (!WritePackage(outPath, versionText[0], sources, error)) {
        std::fprintf(stderr, "zpk: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: version %c, %zu entries\n", outPath.c_str(), versionText[0], sources.size());
    return 0;
}

char VersionLetter(const PackageFile& package) {
    return static_cast<char>(kPackagePlain + (package.IsScrambled() ? 1 : 0) +
                             (package.IsCompressed() ? 2 : 0));
}

int List(const std::string& path) {
    PackageFile package;
    if (!OpenPackage(package, path))
        return 1;
    std::printf("%s: version %c, %d entries\n", path.c_str(), VersionLetter(package),
                package.EntryCount());
    std::printf("%10s %10s  %s\n", "stored", "unpacked", "name");
    for (int32_t i = 0; i < package.EntryCount(); ++i) {
        const PackageEntry* entry = package.Entry(i);
        const uint32_t unpacked = package.IsCompressed() ? entry->unpackedSize : entry->storedSize;
        std::printf("%10u %10u  %s\n", entry->storedSize, unpacked, Printable(entry->name).c_str());
    }
    return 0;
}

int Verify(const std::string& path) {
    PackageFile package;
    if (!OpenPackage(package, path))
        return 1;
    int failures = 0;
    for (int32_t i = 0; i < package.EntryCount(); ++i) {
        uint8_t* bytes = nullptr;
        const int32_t length = package.Read(i, bytes, true);
        std::free(bytes);
        if (length == 0) {
            ++failures;
            std::fprintf(stderr, "zpk: entry %d '%s' cannot be read\n", i,
                         Printable(package.EntryName(i)).c_str());
        }
    }
    if (failures > 0) {
        std::fprintf(stderr, "zpk: %s: %d of %d entries failed (--log tells why in debug.log)\n",
                     path.c_str(), failures, package.EntryCount());
        return 1;
    }
    std::printf("%s: all %d entries read\n", path.c_str(), package.EntryCount());
    return 0;
}

// Where entry `name` goes under `root`, or false (with the reason) when it
// would land anywhere else. Names are package data: an absolute name, a ".."
// step, or a path through a symbolic link out of the directory is refused.
bool TargetFor(const fs::path& root, const std::string& name, fs::path& target, std::string& why) {
    if (name.empty()) {
        why = "empty name";
        return false;
    }
    if (name.front() == '/') {
        why = "absolute name";
        return false;
    }
    // Another system would read these as separators or drive letters.
    if (name.find_first_of("\\:") != std::string::npos) {
        why = "backslash or colon in name";
        return false;
    }
    const fs::path relative(name);
    for (const fs::path& part : relative) {
        if (part == "..") {
            why = "'..' in name";
            return false;
        }
    }
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) {
        why = "cannot resolve " + root.string();
        return false;
    }
    target = (base / relative).lexically_normal();
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (ec) {
        why = "cannot resolve target";
        return false;
    }
    const fs::path inside = resolved.lexically_relative(base);
    if (inside.empty() || inside == "." || *inside.begin() == "..") {
        why = "name leaves the target directory";
        return false;
    }
    // A dangling link resolves to itself, yet writing through it would land
    // wherever it points.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        why = "target is a symbolic link";
        return false;
    }
    return true;
}

int Extract(const std::string& path, const std::string& only, const std::string& directory) {
    PackageFile package;
    if (!OpenPackage(package, path))
        return 1;

    std::vector<int32_t> indices;
    if (!only.empty()) {
        const int32_t index = package.Find(only.c_str(), false);
        if (index < 0) {
            std::fprintf(stderr, "zpk: %s has no entry '%s'\n", path.c_str(),
                         Printable(only).c_str());
            return 1;
        }
        indices.push_back(index);
    } else {
        for (int32_t i = 0; i < package.EntryCount(); ++i) indices.push_back(i);
    }

    std::error_code ec;
    fs::create_directories(directory, ec);
    if (!fs::is_directory(directory, ec)) {
        std::fprintf(stderr, "zpk: cannot create directory %s\n", directory.c_str());
        return 1;
    }

    int failures = 0;
    std::set<std::string> written;
    for (const int32_t index : indices) {
        const std::string name = package.EntryName(index);
        const std::string shown = Printable(name);
        // The engine only ever finds the first of equal names.
        if (!written.insert(name).second) {
            std::fprintf(stderr, "zpk: skipping entry %d: duplicate name '%s'\n", index,
                         shown.c_str());
            continue;
        }
        fs::path target;
        std::string why;
        if (!TargetFor(directory, name, target, why)) {
            ++failures;
            std::fprintf(stderr, "zpk: refusing entry %d '%s': %s\n", index, shown.c_str(),
                         why.c_str());
            continue;
        }
        uint8_t* bytes = nullptr;
        const int32_t length = package.Read(index, bytes, true);
        if (length == 0) {
            ++failures;
            std::fprintf(stderr,
                         "zpk: entry %d '%s' cannot be read (--log tells why in debug.log)\n",
                         index, shown.c_str());
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        const bool ok = WriteWholeFile(target, bytes, static_cast<size_t>(length));
        std::free(bytes);
        if (!ok) {
            ++failures;
            std::fprintf(stderr, "zpk: cannot write %s\n", target.string().c_str());
            continue;
        }
        std::printf("%s\n", shown.c_str());
    }
    return failures > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes, lists, extracts and checks ZOR package files (.zpf)"};
    // A path such as /tmp/x is an argument on Windows too, never a /option.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    bool log = false;
    app.add_flag("--log", log, "write the engine's debug.log in the current directory");

    std::string version;
    std::string outPath;
    std::vector<std::string> inputs;
    CLI::App* create = app.add_subcommand("create", "make a package from a directory or files");
    create->add_option("--version", version, "d plain, e scrambled, f compressed, g both")
        ->required();
    create->add_option("package", outPath, "package to write")->required();
    create->add_option("inputs", inputs, "one directory, or files")->required();

    std::string listPath;
    CLI::App* list = app.add_subcommand("list", "list the entries of a package");
    list->add_option("package", listPath, "package to read")->required();

    std::string extractPath;
    std::string extractName;
    std::string extractDir = ".";
    CLI::App* extract = app.add_subcommand("extract", "write entries out as files");
    extract->add_option("package", extractPath, "package to read")->required();
    extract->add_option("name", extractName, "the one entry to extract (default: all)");
    extract->add_option("-C,--directory", extractDir, "directory to extract into");

    std::string verifyPath;
    CLI::App* verify = app.add_subcommand("verify", "read every entry and report failures");
    verify->add_option("package", verifyPath, "package to read")->required();

    CLI11_PARSE(app, argc, argv);
    if (log)
        DebugLog::Open();

    try {
        if (create->parsed())
            return Create(version, outPath, inputs);
        if (list->parsed())
            return List(listPath);
        if (extract->parsed())
            return Extract(extractPath, extractName, extractDir);
        return Verify(verifyPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zpk: %s\n", e.what());
        return 1;
    }
}
