#include "tests/xfile/x_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace xfile_test {

namespace {

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

uint32_t HexRun(std::string_view s) {
    uint32_t v = 0;
    for (char c : s) v = (v << 4) | static_cast<uint32_t>(Hex(c));
    return v;
}

struct Tokens {
    std::vector<uint8_t> out;
    int floatBytes;
    bool inTemplate = false;
    // The open run of numbers: integers or floats, written as one list.
    std::vector<double> run;
    bool runFloat = false;

    void Flush() {
        if (run.empty())
            return;
        Put16(&out, runFloat ? 7 : 6);
        Put32(&out, static_cast<uint32_t>(run.size()));
        for (double v : run) {
            if (!runFloat) {
                Put32(&out, static_cast<uint32_t>(static_cast<int64_t>(v)));
            } else if (floatBytes == 8) {
                uint8_t bytes[8];
                std::memcpy(bytes, &v, 8);
                out.insert(out.end(), bytes, bytes + 8);
            } else {
                const float f = static_cast<float>(v);
                uint8_t bytes[4];
                std::memcpy(bytes, &f, 4);
                out.insert(out.end(), bytes, bytes + 4);
            }
        }
        run.clear();
    }

    void Token(uint16_t code) {
        Flush();
        Put16(&out, code);
    }

    void Name(std::string_view name) {
        Token(1);
        Put32(&out, static_cast<uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
};

uint16_t Keyword(std::string_view word) {
    static constexpr std::pair<std::string_view, uint16_t> kWords[] = {
        {"template", 31}, {"array", 52},   {"WORD", 40},    {"DWORD", 41}, {"FLOAT", 42},
        {"DOUBLE", 43},   {"CHAR", 44},    {"UCHAR", 45},   {"SWORD", 46}, {"SDWORD", 47},
        {"STRING", 49},   {"CSTRING", 51}, {"UNICODE", 50},
    };
    for (const auto& [name, code] : kWords) {
        if (name == word)
            return code;
    }
    return 0;
}

}  // namespace

const char* EncodingName(Encoding encoding) {
    switch (encoding) {
        case Encoding::Text:
            return "Text";
        case Encoding::Binary32:
            return "Binary32";
        case Encoding::Binary64:
            return "Binary64";
        case Encoding::TextZip:
            return "TextZip";
        case Encoding::BinaryZip:
            return "BinaryZip";
    }
    return "?";
}

std::vector<uint8_t> ToTokens(std::string_view s, int floatBytes) {
    Tokens t;
    t.floatBytes = floatBytes;
    size_t i = 0;
    int depth = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == ';' || c == ',') {
            // Separators between numbers vanish into the list.
            if (t.run.empty())
                t.Token(c == ';' ? 20 : 19);
            ++i;
        } else if (c == '<') {
            const size_t end = s.find('>', i);
            const std::string_view g = s.substr(i + 1, end - i - 1);
            t.Token(5);
            Put32(&t.out, HexRun(g.substr(0, 8)));
            Put16(&t.out, HexRun(g.substr(9, 4)));
            Put16(&t.out, HexRun(g.substr(14, 4)));
            for (int k = 0; k < 2; ++k)
                t.out.push_back(static_cast<uint8_t>(HexRun(g.substr(19 + 2 * k, 2))));
            for (int k = 0; k < 6; ++k)
                t.out.push_back(static_cast<uint8_t>(HexRun(g.substr(24 + 2 * k, 2))));
            i = end + 1;
        } else if (c == '"') {
            const size_t end = s.find('"', i + 1);
            t.Token(2);
            Put32(&t.out, static_cast<uint32_t>(end - i - 1));
            t.out.insert(t.out.end(), s.begin() + static_cast<long>(i) + 1,
                         s.begin() + static_cast<long>(end));
            i = end + 1;
            uint16_t terminator = 20;
            if (i < s.size() && (s[i] == ';' || s[i] == ',')) {
                terminator = s[i] == ';' ? 20 : 19;
                ++i;
            }
            Put16(&t.out, terminator);
        } else if ((c >= '0' && c <= '9') || c == '-' ||
                   (c == '.' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
            size_t end = i;
            bool real = false;
            while (end < s.size() && std::strchr("0123456789+-.eE", s[end]) != nullptr) {
                real = real || s[end] == '.' || s[end] == 'e' || s[end] == 'E';
                ++end;
            }
            const std::string number(s.substr(i, end - i));
            i = end;
            if (t.inTemplate) {
                t.Token(3);
                Put32(&t.out, static_cast<uint32_t>(std::strtoll(number.c_str(), nullptr, 10)));
                continue;
            }
            if (!t.run.empty() && t.runFloat != real)
                t.Flush();
            t.runFloat = real;
            t.run.push_back(std::strtod(number.c_str(), nullptr));
        } else if (std::strchr("{}()[].", c) != nullptr) {
            static constexpr char kPunct[] = "{}()[].";
            static constexpr uint16_t kCodes[] = {10, 11, 12, 13, 14, 15, 18};
            const uint16_t code = kCodes[std::strchr(kPunct, c) - kPunct];
            t.Token(code);
            if (c == '{')
                ++depth;
            if (c == '}' && --depth == 0)
                t.inTemplate = false;
            ++i;
        } else {
            size_t end = i;
            while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) ||
                                      s[end] == '_' || s[end] == '-' || s[end] == '.')) {
                ++end;
            }
            if (end == i)
                std::abort();  // the test text has a character the writer does not know
            const std::string_view word = s.substr(i, end - i);
            i = end;
            const uint16_t keyword = Keyword(word);
            if (keyword == 31)
                t.inTemplate = true;
            if (keyword != 0 && (keyword == 31 || t.inTemplate))
                t.Token(keyword);
            else
                t.Name(word);
        }
    }
    t.Flush();
    return t.out;
}

std::vector<uint8_t> Compress(std::string_view header, const std::vector<uint8_t>& inflated,
                              size_t chunk) {
    std::vector<uint8_t> out(header.begin(), header.end());
    Put32(&out, static_cast<uint32_t>(inflated.size() + 16));
    for (size_t pos = 0; pos < inflated.size(); pos += chunk) {
        const size_t size = std::min(chunk, inflated.size() - pos);
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (pos > 0) {
            const size_t dictionary = std::min<size_t>(32768, pos);
            deflateSetDictionary(&stream, inflated.data() + pos - dictionary,
                                 static_cast<uInt>(dictionary));
        }
        std::vector<uint8_t> packed(deflateBound(&stream, static_cast<uLong>(size)) + 16);
        stream.next_in = const_cast<Bytef*>(inflated.data() + pos);
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = packed.data();
        stream.avail_out = static_cast<uInt>(packed.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
            std::abort();
        packed.resize(stream.total_out);
        deflateEnd(&stream);
        Put16(&out, static_cast<uint32_t>(size));
        Put16(&out, static_cast<uint32_t>(packed.size() + 2));
        out.push_back('C');
        out.push_back('K');
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

std::vector<uint8_t> Encode(std::string_view body, Encoding encoding, size_t chunk) {
    const auto withHeader = [](std::string_view header, const std::vector<uint8_t>& rest) {
        // Sized once and filled by copy: GCC 12's bounds analysis misreads
        // the inlined inserts of an optimised build.
        std::vector<uint8_t> out(header.size() + rest.size());
        std::copy(header.begin(), header.end(), out.data());
        std::copy(rest.begin(), rest.end(), out.data() + header.size());
        return out;
    };
    const std::vector<uint8_t> text(body.begin(), body.end());
    switch (encoding) {
        case Encoding::Text:
            return withHeader("xof 0302txt 0032", text);
        case Encoding::Binary32:
            return withHeader("xof 0302bin 0032", ToTokens(body, 4));
        case Encoding::Binary64:
            return withHeader("xof 0302bin 0064", ToTokens(body, 8));
        case Encoding::TextZip:
            return Compress("xof 0302tzip0032", text, chunk);
        case Encoding::BinaryZip:
            return Compress("xof 0302bzip0032", ToTokens(body, 4), chunk);
    }
    return {};
}

}  // namespace xfile_test
