// The reader behind Parser: header, optional inflation, one lexer for the text and
// the binary token forms, templates, and data objects laid out into blocks.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/os/resources.h"
#include "platform/xfile/inflate.h"
#include "platform/xfile/xfile.h"

namespace xfile {

static_assert(std::endian::native == std::endian::little,
              "data blocks are written in the host's byte order");

namespace {

constexpr size_t kHeaderSize = 16;

// A number's text [first, last) as a double, all of it or false. The browser
// build's C++ library parses no floating-point text: there strtod does, on a
// terminated copy (a page's locale is always "C"; the scanner has let only
// digits, signs, points and exponents through).
bool ParseReal(const char* first, const char* last, double* value) {
#if defined(__EMSCRIPTEN__)
    char text[64];
    const auto length = static_cast<size_t>(last - first);
    if (length == 0 || length >= sizeof text)
        return false;
    std::memcpy(text, first, length);
    text[length] = '\0';
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text, &end);
    return end == text + length && errno != ERANGE;
#else
    const auto [ptr, ec] = std::from_chars(first, last, *value);
    return ec == std::errc() && ptr == last;
#endif
}

enum class Tok : uint8_t {
    End,
    Error,
    Name,
    String,
    Integer,
    Float,
    GuidValue,
    IntList,
    FloatList,
    OBrace,
    CBrace,
    OParen,
    CParen,
    OBracket,
    CBracket,
    OAngle,
    CAngle,
    Dot,
    Comma,
    Semicolon,
    Template,
    Array,
    Type,
    Void,
};

struct Token {
    Tok kind = Tok::End;
    size_t offset = 0;
    std::string_view text;
    int64_t integer = 0;
    double real = 0;
    Guid guid;
    Primitive primitive = Primitive::Dword;
    uint32_t listCount = 0;
    const uint8_t* listData = nullptr;
};

// Binary token codes of the format.
enum : uint16_t {
    kTokName = 1,
    kTokString = 2,
    kTokInteger = 3,
    kTokGuid = 5,
    kTokIntegerList = 6,
    kTokFloatList = 7,
    kTokOBrace = 10,
    kTokCBrace = 11,
    kTokOParen = 12,
    kTokCParen = 13,
    kTokOBracket = 14,
    kTokCBracket = 15,
    kTokOAngle = 16,
    kTokCAngle = 17,
    kTokDot = 18,
    kTokComma = 19,
    kTokSemicolon = 20,
    kTokTemplate = 31,
    kTokWord = 40,
    kTokDword = 41,
    kTokFloat = 42,
    kTokDouble = 43,
    kTokChar = 44,
    kTokUchar = 45,
    kTokSword = 46,
    kTokSdword = 47,
    kTokVoid = 48,
    kTokLpstr = 49,
    kTokUnicode = 50,
    kTokCstring = 51,
    kTokArray = 52,
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// ASCII lower case, for names matched without regard to case.
std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// The type words of the text form; the binary form has a token for each.
bool PrimitiveFromWord(std::string_view word, Primitive* primitive) {
    static constexpr std::pair<std::string_view, Primitive> kWords[] = {
        {"WORD", Primitive::Word},      {"DWORD", Primitive::Dword},
        {"FLOAT", Primitive::Float},    {"DOUBLE", Primitive::Double},
        {"CHAR", Primitive::Char},      {"UCHAR", Primitive::Uchar},
        {"BYTE", Primitive::Uchar},     {"SWORD", Primitive::Sword},
        {"SDWORD", Primitive::Sdword},  {"STRING", Primitive::String},
        {"LPSTR", Primitive::String},   {"CSTRING", Primitive::String},
        {"UNICODE", Primitive::String},
    };
    for (const auto& [name, value] : kWords) {
        if (word == name) {
            *primitive = value;
            return true;
        }
    }
    return false;
}

bool IsIntegerPrimitive(Primitive p) {
    return p != Primitive::Float && p != Primitive::Double && p != Primitive::String;
}

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// What a template's values look like from outside: all one primitive, mixed, or
// (for a template without data members) nothing at all.
struct Uniformity {
    bool any = false;
    bool mixed = false;
    Primitive primitive = Primitive::Dword;

    void Add(const Uniformity& other) {
        if (other.mixed) {
            mixed = true;
        } else if (other.any) {
            if (any && primitive != other.primitive)
                mixed = true;
            any = true;
            primitive = other.primitive;
        }
    }
};

}  // namespace

class Reader {
  public:
    Reader(const Parser* parser, bool templatesOnly) : templatesOnly_(templatesOnly) {
        for (const auto& t : parser->templates_) {
            templatesByName_[t->name] = t;
            registeredByFoldedName_[Folded(t->name)] = t;
        }
    }

    // Reads a whole file (header included).
    Result Read(std::span<const uint8_t> file, EnumObject* out) {
        out_ = out;
        Result result = ReadHeader(file);
        if (result != Result::Ok)
            return result;
        budget_ = 16 * body_.size() + (1u << 20);
        return ReadBody();
    }

    std::vector<std::shared_ptr<const Template>> TakeTemplates() {
        return std::move(newTemplates_);
    }

    const std::string& Error() const { return error_; }

  private:
    // --- errors -------------------------------------------------------------
    Result Fail(Result result, const std::string& message) {
        return FailAt(result, last_, message);
    }

    Result FailAt(Result result, size_t offset, const std::string& message) {
        if (error_.empty())
            error_ = Where(offset) + message;
        return result;
    }

    // "line N: " in a text file, "byte N: " or "inflated byte N: " in a binary one.
    std::string Where(size_t offset) const {
        char where[64];
        if (binary_) {
            std::snprintf(where, sizeof(where), "%s %zu: ", compressed_ ? "inflated byte" : "byte",
                          offset + (compressed_ ? 0 : kHeaderSize));
        } else {
            const size_t end = std::min(offset, body_.size());
            const size_t line =
                1 + static_cast<size_t>(
                        std::count(body_.begin(), body_.begin() + static_cast<long>(end), '\n'));
            std::snprintf(where, sizeof(where), "line %zu: ", line);
        }
        return where;
    }

    static std::string Quote(std::string_view text) {
        // Names in messages are cut so that a hostile name cannot flood the log.
        std::string quoted = "\"";
        for (char c : text.substr(0, 64)) quoted += (c >= 32 && c < 127) ? c : '?';
        if (text.size() > 64)
            quoted += "...";
        return quoted + "\"";
    }

    // --- header -------------------------------------------------------------
    Result ReadHeader(std::span<const uint8_t> file) {
        if (file.size() < kHeaderSize) {
            error_ = "shorter than the 16-byte .x header";
            return Result::BadHeader;
        }
        const std::string_view header(reinterpret_cast<const char*>(file.data()), kHeaderSize);
        if (header.substr(0, 4) != "xof " || header.substr(4, 2) != "03" || !IsDigit(header[6]) ||
            !IsDigit(header[7])) {
            error_ = "not a version 3 .x file (no \"xof 03xx\" header)";
            return Result::BadHeader;
        }
        const std::string_view format = header.substr(8, 4);
        const std::string_view floats = header.substr(12, 4);
        if (floats == "0032") {
            floatSize_ = 4;
        } else if (floats == "0064") {
            floatSize_ = 8;
        } else {
            error_ = "float size in the header is neither 0032 nor 0064";
            return Result::BadHeader;
        }
        if (format == "txt ") {
            binary_ = false;
        } else if (format == "bin ") {
            binary_ = true;
        } else if (format == "tzip" || format == "bzip") {
            binary_ = format == "bzip";
            compressed_ = true;
        } else {
            error_ = "unknown format in the header (not txt, bin, tzip or bzip)";
            return Result::BadHeader;
        }
        body_ = file.subspan(kHeaderSize);
        if (compressed_) {
            if (!detail::InflateChunks(body_, &inflated_, &error_))
                return Result::BadCompression;
            body_ = inflated_;
        }
        return Result::Ok;
    }

    // --- lexer --------------------------------------------------------------
    const Token& Peek() {
        if (!hasPeek_) {
            peek_ = binary_ ? LexBinary() : LexText();
            hasPeek_ = true;
        }
        return peek_;
    }

    Token Next() {
        Peek();
        hasPeek_ = false;
        last_ = peek_.offset;
        return peek_;
    }

    size_t Remaining() const { return body_.size() - pos_; }

    Token MakeError(Result result, size_t offset, const std::string& message) {
        FailAt(result, offset, message);
        lexError_ = result;
        Token token;
        token.kind = Tok::Error;
        token.offset = offset;
        return token;
    }

    Token LexText() {
        const char* text = reinterpret_cast<const char*>(body_.data());
        const size_t size = body_.size();
        // Whitespace and comments (// or # to the end of the line).
        for (;;) {
            while (pos_ < size && (text[pos_] == ' ' || text[pos_] == '\t' || text[pos_] == '\r' ||
                                   text[pos_] == '\n' || text[pos_] == '\f' || text[pos_] == '\v' ||
                                   text[pos_] == '\0')) {
                ++pos_;
            }
            if (pos_ < size && (text[pos_] == '#' ||
                                (text[pos_] == '/' && pos_ + 1 < size && text[pos_ + 1] == '/'))) {
                while (pos_ < size && text[pos_] != '\n') ++pos_;
                continue;
            }
            break;
        }
        Token token;
        token.offset = pos_;
        if (pos_ >= size) {
            token.kind = Tok::End;
            return token;
        }
        const char c = text[pos_];
        const auto single = [&](Tok kind) {
            ++pos_;
            token.kind = kind;
            return token;
        };
        switch (c) {
            case '{':
                return single(Tok::OBrace);
            case '}':
                return single(Tok::CBrace);
            case '(':
                return single(Tok::OParen);
            case ')':
                return single(Tok::CParen);
            case '[':
                return single(Tok::OBracket);
            case ']':
                return single(Tok::CBracket);
            case ',':
                return single(Tok::Comma);
            case ';':
                return single(Tok::Semicolon);
            case '>':
                return single(Tok::CAngle);
            default:
                break;
        }
        if (c == '.' && !(pos_ + 1 < size && IsDigit(text[pos_ + 1])))
            return single(Tok::Dot);
        if (c == '<') {
            const size_t start = pos_ + 1;
            size_t end = start;
            while (end < size && end - start < 64 && text[end] != '>') ++end;
            if (end >= size)
                return MakeError(Result::Truncated, pos_, "GUID without its closing '>'");
            if (text[end] != '>')
                return MakeError(Result::Syntax, pos_, "malformed GUID");
            std::string_view inside(text + start, end - start);
            while (!inside.empty() && (inside.front() == ' ' || inside.front() == '\t'))
                inside.remove_prefix(1);
            while (!inside.empty() && (inside.back() == ' ' || inside.back() == '\t'))
                inside.remove_suffix(1);
            if (!Guid::Parse(inside, &token.guid))
                return MakeError(Result::Syntax, pos_, "malformed GUID");
            pos_ = end + 1;
            token.kind = Tok::GuidValue;
            return token;
        }
        if (c == '"') {
            const size_t start = pos_ + 1;
            const void* close = std::memchr(text + start, '"', size - start);
            if (close == nullptr)
                return MakeError(Result::Truncated, pos_, "string without its closing quote");
            const size_t end = static_cast<size_t>(static_cast<const char*>(close) - text);
            token.kind = Tok::String;
            token.text = std::string_view(text + start, end - start);
            pos_ = end + 1;
            return token;
        }
        if (IsDigit(c) || c == '-' || c == '+' || c == '.') {
            const size_t start = pos_;
            bool real = false;
            while (pos_ < size) {
                const char d = text[pos_];
                if (d == '.' || d == 'e' || d == 'E') {
                    real = true;
                } else if (!(IsDigit(d) || d == '-' || d == '+')) {
                    break;
                }
                ++pos_;
            }
            const char* first = text + start;
            const char* last = text + pos_;
            if (*first == '+')
                ++first;
            if (real) {
                double value = 0;
                if (!ParseReal(first, last, &value))
                    return MakeError(Result::Syntax, start, "malformed number");
                token.kind = Tok::Float;
                token.real = value;
            } else {
                int64_t value = 0;
                const auto [ptr, ec] = std::from_chars(first, last, value);
                if (ec != std::errc() || ptr != last || value < -2147483648LL ||
                    value > 4294967295LL) {
                    return MakeError(Result::Syntax, start, "malformed or out-of-range integer");
                }
                token.kind = Tok::Integer;
                token.integer = value;
                token.real = static_cast<double>(value);
            }
            return token;
        }
        if (IsNameStart(c)) {
            const size_t start = pos_;
            while (pos_ < size && IsNameChar(text[pos_])) ++pos_;
            token.kind = Tok::Name;
            token.text = std::string_view(text + start, pos_ - start);
            return token;
        }
        return MakeError(Result::Syntax, pos_, "unexpected character");
    }

    bool ReadU16(uint16_t* value) {
        if (Remaining() < 2)
            return false;
        std::memcpy(value, body_.data() + pos_, 2);
        pos_ += 2;
        return true;
    }

    bool ReadU32(uint32_t* value) {
        if (Remaining() < 4)
            return false;
        std::memcpy(value, body_.data() + pos_, 4);
        pos_ += 4;
        return true;
    }

    Token LexBinary() {
        Token token;
        token.offset = pos_;
        if (pos_ >= body_.size()) {
            token.kind = Tok::End;
            return token;
        }
        const size_t start = pos_;
        uint16_t code = 0;
        if (!ReadU16(&code))
            return MakeError(Result::Truncated, start, "token cut short");
        const auto cut = [&] { return MakeError(Result::Truncated, start, "token cut short"); };
        const auto type = [&](Primitive p) {
            token.kind = Tok::Type;
            token.primitive = p;
            return token;
        };
        uint32_t count = 0;
        switch (code) {
            case kTokName:
            case kTokString: {
                if (!ReadU32(&count))
                    return cut();
                if (count > Remaining())
                    return cut();
                token.kind = code == kTokName ? Tok::Name : Tok::String;
                token.text =
                    std::string_view(reinterpret_cast<const char*>(body_.data() + pos_), count);
                pos_ += count;
                if (code == kTokString) {
                    // A string carries the separator that ends it.
                    uint16_t terminator = 0;
                    if (!ReadU16(&terminator))
                        return cut();
                    if (terminator != kTokSemicolon && terminator != kTokComma)
                        return MakeError(Result::Syntax, start, "string not ended by ';' or ','");
                }
                return token;
            }
            case kTokInteger: {
                uint32_t value = 0;
                if (!ReadU32(&value))
                    return cut();
                token.kind = Tok::Integer;
                token.integer = value;
                token.real = value;
                return token;
            }
            case kTokGuid: {
                if (Remaining() < 16)
                    return cut();
                const uint8_t* p = body_.data() + pos_;
                std::memcpy(&token.guid.data1, p, 4);
                std::memcpy(&token.guid.data2, p + 4, 2);
                std::memcpy(&token.guid.data3, p + 6, 2);
                std::memcpy(token.guid.data4, p + 8, 8);
                pos_ += 16;
                token.kind = Tok::GuidValue;
                return token;
            }
            case kTokIntegerList:
            case kTokFloatList: {
                if (!ReadU32(&count))
                    return cut();
                const size_t itemSize = code == kTokIntegerList ? 4 : floatSize_;
                if (count > Remaining() / itemSize)
                    return MakeError(Result::Truncated, start, "list longer than the data left");
                token.kind = code == kTokIntegerList ? Tok::IntList : Tok::FloatList;
                token.listCount = count;
                token.listData = body_.data() + pos_;
                pos_ += count * itemSize;
                return token;
            }
            case kTokOBrace:
                token.kind = Tok::OBrace;
                return token;
            case kTokCBrace:
                token.kind = Tok::CBrace;
                return token;
            case kTokOParen:
                token.kind = Tok::OParen;
                return token;
            case kTokCParen:
                token.kind = Tok::CParen;
                return token;
            case kTokOBracket:
                token.kind = Tok::OBracket;
                return token;
            case kTokCBracket:
                token.kind = Tok::CBracket;
                return token;
            case kTokOAngle:
                token.kind = Tok::OAngle;
                return token;
            case kTokCAngle:
                token.kind = Tok::CAngle;
                return token;
            case kTokDot:
                token.kind = Tok::Dot;
                return token;
            case kTokComma:
                token.kind = Tok::Comma;
                return token;
            case kTokSemicolon:
                token.kind = Tok::Semicolon;
                return token;
            case kTokTemplate:
                token.kind = Tok::Template;
                return token;
            case kTokArray:
                token.kind = Tok::Array;
                return token;
            case kTokVoid:
                token.kind = Tok::Void;
                return token;
            case kTokWord:
                return type(Primitive::Word);
            case kTokDword:
                return type(Primitive::Dword);
            case kTokFloat:
                return type(Primitive::Float);
            case kTokDouble:
                return type(Primitive::Double);
            case kTokChar:
                return type(Primitive::Char);
            case kTokUchar:
                return type(Primitive::Uchar);
            case kTokSword:
                return type(Primitive::Sword);
            case kTokSdword:
                return type(Primitive::Sdword);
            case kTokLpstr:
            case kTokUnicode:
            case kTokCstring:
                return type(Primitive::String);
            default:
                break;
        }
        char message[48];
        std::snprintf(message, sizeof(message), "unknown token %u", static_cast<unsigned>(code));
        return MakeError(Result::Syntax, start, message);
    }

    // The result for a token that is not what the grammar wants here.
    Result Unexpected(const Token& token, const char* wanted) {
        if (token.kind == Tok::Error)
            return lexError_;
        if (token.kind == Tok::End)
            return FailAt(Result::Truncated, token.offset,
                          std::string("file ends where ") + wanted + " was expected");
        return FailAt(Result::Syntax, token.offset, std::string("expected ") + wanted);
    }

    static bool IsTemplateWord(const Token& t) {
        return t.kind == Tok::Template || (t.kind == Tok::Name && EqualsNoCase(t.text, "template"));
    }
    static bool IsArrayWord(const Token& t) {
        return t.kind == Tok::Array || (t.kind == Tok::Name && EqualsNoCase(t.text, "array"));
    }
    static bool IsPrimitive(const Token& t, Primitive* p) {
        if (t.kind == Tok::Type) {
            *p = t.primitive;
            return true;
        }
        return t.kind == Tok::Name && PrimitiveFromWord(t.text, p);
    }

    // --- body ---------------------------------------------------------------
    Result ReadBody() {
        for (;;) {
            const Token token = Next();
            if (token.kind == Tok::End)
                return Result::Ok;
            if (IsTemplateWord(token)) {
                const Result result = ReadTemplateDefinition();
                if (result != Result::Ok)
                    return result;
                continue;
            }
            if (token.kind == Tok::Name) {
                if (templatesOnly_)
                    return FailAt(Result::Syntax, token.offset,
                                  "data object " + Quote(token.text) + " among templates");
                const Object* object = nullptr;
                const Result result = ReadObject(token, 0, &object);
                if (result != Result::Ok)
                    return result;
                if (object != nullptr)
                    out_->topLevel_.push_back(object);
                continue;
            }
            return Unexpected(token, "a template or a data object");
        }
    }

    // --- templates ----------------------------------------------------------
    Result ReadTemplateDefinition() {
        auto made = std::make_shared<Template>();
        Token token = Next();
        if (token.kind != Tok::Name)
            return Unexpected(token, "a template name");
        made->name.assign(token.text);
        token = Next();
        if (token.kind != Tok::OBrace)
            return Unexpected(token, "'{' after the template name");
        if (Peek().kind == Tok::GuidValue)
            made->guid = Next().guid;
        for (;;) {
            token = Next();
            if (token.kind == Tok::CBrace)
                break;
            if (token.kind == Tok::OBracket) {
                const Result result = ReadRestrictions(made.get());
                if (result != Result::Ok)
                    return result;
                token = Next();
                if (token.kind != Tok::CBrace)
                    return Unexpected(token, "'}' after the template's restrictions");
                break;
            }
            const Result result = ReadMember(token, made.get());
            if (result != Result::Ok)
                return result;
        }
        // A template defined again replaces the earlier one for what follows.
        newTemplates_.push_back(made);
        templatesByName_[made->name] = made;
        uniformity_.clear();
        return Result::Ok;
    }

    Result ReadMember(Token token, Template* t) {
        Member member;
        const bool isArray = IsArrayWord(token);
        if (isArray)
            token = Next();
        Primitive primitive;
        if (IsPrimitive(token, &primitive)) {
            member.primitive = primitive;
        } else if (token.kind == Tok::Name) {
            member.isTemplate = true;
            member.typeName.assign(token.text);
        } else {
            return Unexpected(token, "a member type");
        }
        if (Peek().kind == Tok::Name)
            member.name.assign(Next().text);
        if (isArray) {
            if (Peek().kind != Tok::OBracket)
                return Unexpected(Next(), "'[' after an array member");
            while (Peek().kind == Tok::OBracket) {
                Next();
                token = Next();
                Dimension dimension;
                if (token.kind == Tok::Integer && token.integer >= 0) {
                    dimension.fixed = static_cast<uint32_t>(token.integer);
                } else if (token.kind == Tok::Name) {
                    dimension.member.assign(token.text);
                    if (!SizesArray(*t, dimension.member))
                        return FailAt(Result::BadTemplate, token.offset,
                                      "array size " + Quote(token.text) +
                                          " is not an earlier integer member");
                } else {
                    return Unexpected(token, "an array size");
                }
                member.dimensions.push_back(std::move(dimension));
                token = Next();
                if (token.kind != Tok::CBracket)
                    return Unexpected(token, "']'");
            }
        }
        token = Next();
        if (token.kind != Tok::Semicolon)
            return Unexpected(token, "';' after a member");
        t->members.push_back(std::move(member));
        return Result::Ok;
    }

    static bool SizesArray(const Template& t, std::string_view name) {
        for (const Member& m : t.members) {
            if (m.name == name)
                return !m.isTemplate && !m.IsArray() && IsIntegerPrimitive(m.primitive);
        }
        return false;
    }

    Result ReadRestrictions(Template* t) {
        if (Peek().kind == Tok::Dot) {
            for (int i = 0; i < 3; ++i) {
                const Token token = Next();
                if (token.kind != Tok::Dot)
                    return Unexpected(token, "'...'");
            }
            const Token token = Next();
            if (token.kind != Tok::CBracket)
                return Unexpected(token, "']' after '...'");
            t->openness = Openness::Open;
            return Result::Ok;
        }
        t->openness = Openness::Restricted;
        for (;;) {
            Token token = Next();
            Restriction restriction;
            if (token.kind == Tok::Name) {
                restriction.name.assign(token.text);
                if (Peek().kind == Tok::GuidValue)
                    restriction.guid = Next().guid;
            } else if (token.kind == Tok::GuidValue) {
                restriction.guid = token.guid;
            } else {
                return Unexpected(token, "a template name in the restrictions");
            }
            t->restrictions.push_back(std::move(restriction));
            token = Next();
            if (token.kind == Tok::CBracket)
                return Result::Ok;
            if (token.kind != Tok::Comma)
                return Unexpected(token, "',' or ']' in the restrictions");
        }
    }

    const Template* FindTemplate(std::string_view name) const { return FindShared(name).get(); }

    // The template of that exact name; failing that, a registered one (the
    // standard set) whose name differs only in case, as exporters spell
    // "TextureFilename" as "TextureFileName".
    std::shared_ptr<const Template> FindShared(std::string_view name) const {
        const auto found = templatesByName_.find(std::string(name));
        if (found != templatesByName_.end())
            return found->second;
        const auto folded = registeredByFoldedName_.find(Folded(name));
        return folded == registeredByFoldedName_.end() ? nullptr : folded->second;
    }

    // Memoised so that templates nested in many members are looked at once; a
    // template met again while its own answer is pending is a cycle: mixed.
    Uniformity UniformityOf(const Template* t) {
        const auto found = uniformity_.find(t);
        if (found != uniformity_.end()) {
            if (found->second.second)
                return found->second.first;
            Uniformity cycle;
            cycle.mixed = true;
            return cycle;
        }
        uniformity_[t] = {Uniformity{}, false};
        Uniformity result;
        for (const Member& m : t->members) result.Add(UniformityOf(m));
        uniformity_[t] = {result, true};
        return result;
    }

    Uniformity UniformityOf(const Member& m) {
        Uniformity result;
        if (!m.isTemplate) {
            result.any = true;
            result.primitive = m.primitive;
            return result;
        }
        const Template* t = FindTemplate(m.typeName);
        if (t == nullptr) {
            result.mixed = true;
            return result;
        }
        return UniformityOf(t);
    }

    // --- data ---------------------------------------------------------------
    bool Spend(size_t units) {
        if (budget_ < units)
            return false;
        budget_ -= units;
        return true;
    }

    // Input bytes not yet taken by the data (a peeked token is not taken yet)
    // plus the values left in an open binary list.
    size_t ValuesLeft() const {
        return body_.size() - (hasPeek_ ? peek_.offset : pos_) + pendingCount_;
    }

    void SkipSeparators() {
        while (Peek().kind == Tok::Comma || Peek().kind == Tok::Semicolon) Next();
    }

    // The next value of a member, from an open binary list or the next token.
    Result NextValue(bool wantInteger, int64_t* integer, double* real) {
        while (pendingCount_ == 0) {
            SkipSeparators();
            const Token& peek = Peek();
            if (peek.kind == Tok::IntList || peek.kind == Tok::FloatList) {
                const Token list = Next();
                pendingFloat_ = list.kind == Tok::FloatList;
                pendingCount_ = list.listCount;
                pendingData_ = list.listData;
                continue;
            }
            if (peek.kind == Tok::Integer) {
                const Token token = Next();
                *integer = token.integer;
                *real = token.real;
                return Result::Ok;
            }
            if (peek.kind == Tok::Float && !wantInteger) {
                *real = Next().real;
                return Result::Ok;
            }
            const Token token = Next();
            if (token.kind == Tok::Error)
                return lexError_;
            if (token.kind == Tok::End)
                return FailAt(Result::Truncated, token.offset, "file ends inside an object's data");
            return FailAt(Result::BadData, token.offset,
                          wantInteger ? "expected an integer value" : "expected a number");
        }
        if (pendingFloat_) {
            if (wantInteger)
                return Fail(Result::BadData, "float list where integers were expected");
            if (floatSize_ == 8) {
                std::memcpy(real, pendingData_, 8);
            } else {
                float f;
                std::memcpy(&f, pendingData_, 4);
                *real = f;
            }
            pendingData_ += floatSize_;
        } else {
            uint32_t v;
            std::memcpy(&v, pendingData_, 4);
            *integer = v;
            *real = v;
            pendingData_ += 4;
        }
        --pendingCount_;
        return Result::Ok;
    }

    template <typename T>
    static void Append(std::vector<uint8_t>* block, T value) {
        const size_t at = block->size();
        block->resize(at + sizeof(T));
        std::memcpy(block->data() + at, &value, sizeof(T));
    }

    Result ReadPrimitive(Primitive p, Object* object, uint32_t* integerValue) {
        if (!Spend(1))
            return Fail(Result::TooLarge, "more data than the file's size allows");
        std::vector<uint8_t>* block = &object->data_;
        if (p == Primitive::String) {
            if (pendingCount_ != 0)
                return Fail(Result::BadData, "number where a string was expected");
            SkipSeparators();
            const Token token = Next();
            if (token.kind != Tok::String) {
                if (token.kind == Tok::Error)
                    return lexError_;
                if (token.kind == Tok::End)
                    return FailAt(Result::Truncated, token.offset,
                                  "file ends inside an object's data");
                return FailAt(Result::BadData, token.offset, "expected a string");
            }
            Append<uint32_t>(block, static_cast<uint32_t>(object->strings_.size()));
            object->strings_.emplace_back(token.text);
            return Result::Ok;
        }
        int64_t integer = 0;
        double real = 0;
        const bool wantInteger = IsIntegerPrimitive(p);
        const Result result = NextValue(wantInteger, &integer, &real);
        if (result != Result::Ok)
            return result;
        const uint32_t bits = static_cast<uint32_t>(integer);
        *integerValue = bits;
        switch (p) {
            case Primitive::Char:
            case Primitive::Uchar:
                Append<uint8_t>(block, static_cast<uint8_t>(bits));
                break;
            case Primitive::Word:
            case Primitive::Sword:
                Append<uint16_t>(block, static_cast<uint16_t>(bits));
                break;
            case Primitive::Dword:
            case Primitive::Sdword:
                Append<uint32_t>(block, bits);
                break;
            case Primitive::Float:
                Append<float>(block, static_cast<float>(real));
                break;
            case Primitive::Double:
                Append<double>(block, real);
                break;
            case Primitive::String:
                break;
        }
        return Result::Ok;
    }

    // Lays out one instance of `t`; `infos` (top level only) gets the members' places.
    Result ReadTemplateData(const Template& t, Object* object, uint32_t depth,
                            std::vector<MemberInfo>* infos) {
        if (depth > kMaxTemplateDepth)
            return Fail(Result::TooDeep, "template " + Quote(t.name) + " nests too deeply");
        // Values of the integer scalars read so far, which size later arrays.
        std::vector<std::pair<const std::string*, uint32_t>> scalars;
        for (const Member& m : t.members) {
            uint64_t count = 1;
            for (const Dimension& d : m.dimensions) {
                uint64_t size = d.fixed;
                if (!d.member.empty()) {
                    bool found = false;
                    for (auto it = scalars.rbegin(); it != scalars.rend(); ++it) {
                        if (*it->first == d.member) {
                            size = it->second;
                            found = true;
                            break;
                        }
                    }
                    if (!found)
                        return Fail(Result::BadTemplate, "array size " + Quote(d.member) +
                                                             " of template " + Quote(t.name) +
                                                             " has no value");
                }
                count *= size;
                // Every element takes at least one byte of the input.
                if (count > ValuesLeft())
                    return Fail(Result::BadData, "array " + Quote(m.name) + " of " +
                                                     std::to_string(count) +
                                                     " elements is larger than the data left");
            }
            const Template* sub = nullptr;
            if (m.isTemplate) {
                sub = FindTemplate(m.typeName);
                if (sub == nullptr)
                    return Fail(Result::UnknownTemplate,
                                "member type " + Quote(m.typeName) + " is not a known template");
            }
            const size_t offset = object->data_.size();
            uint32_t value = 0;
            for (uint64_t i = 0; i < count; ++i) {
                if (!Spend(1))
                    return Fail(Result::TooLarge, "more data than the file's size allows");
                const Result result = sub != nullptr
                                          ? ReadTemplateData(*sub, object, depth + 1, nullptr)
                                          : ReadPrimitive(m.primitive, object, &value);
                if (result != Result::Ok)
                    return result;
            }
            if (!m.isTemplate && !m.IsArray() && IsIntegerPrimitive(m.primitive))
                scalars.emplace_back(&m.name, value);
            if (infos != nullptr) {
                MemberInfo info;
                info.name = m.name;
                info.offset = static_cast<uint32_t>(offset);
                info.size = static_cast<uint32_t>(object->data_.size() - offset);
                info.count = static_cast<uint32_t>(count);
                info.isArray = m.IsArray();
                const Uniformity u = UniformityOf(m);
                if (u.any && !u.mixed)
                    info.uniform = u.primitive;
                infos->push_back(std::move(info));
            }
        }
        return Result::Ok;
    }

    static bool Allows(const Template& parent, const Template& child) {
        switch (parent.openness) {
            case Openness::Open:
                return true;
            case Openness::Closed:
                return false;
            case Openness::Restricted:
                for (const Restriction& r : parent.restrictions) {
                    if (r.name == child.name || (!r.guid.IsNull() && r.guid == child.guid))
                        return true;
                }
                return false;
        }
        return false;
    }

    Result ReadObject(const Token& typeToken, uint32_t depth, const Object** made) {
        if (depth >= kMaxObjectDepth)
            return FailAt(Result::TooDeep, typeToken.offset, "objects nest too deeply");
        std::shared_ptr<const Template> t = FindShared(typeToken.text);
        if (t == nullptr) {
            *made = nullptr;
            return SkipObject(typeToken);
        }
        auto owned = std::make_unique<Object>();
        Object* object = owned.get();
        out_->store_.push_back(std::move(owned));
        object->template_ = t;
        Token token = Next();
        if (token.kind == Tok::Name) {
            object->name_.assign(token.text);
            token = Next();
        }
        if (token.kind != Tok::OBrace)
            return Unexpected(token, "'{' to open the object");
        if (Peek().kind == Tok::GuidValue)
            object->id_ = Next().guid;
        pendingCount_ = 0;
        Result result = ReadTemplateData(*t, object, 0, &object->members_);
        if (result != Result::Ok)
            return result;
        if (pendingCount_ != 0)
            return Fail(Result::BadData, "more values than template " + Quote(t->name) + " holds");
        for (;;) {
            SkipSeparators();
            token = Next();
            if (token.kind == Tok::CBrace)
                break;
            const Object* child = nullptr;
            bool reference = false;
            if (token.kind == Tok::Name) {
                result = ReadObject(token, depth + 1, &child);
            } else if (token.kind == Tok::OBrace) {
                reference = true;
                result = ReadReference(token, &child);
            } else if (token.kind == Tok::IntList || token.kind == Tok::FloatList ||
                       token.kind == Tok::Integer || token.kind == Tok::Float ||
                       token.kind == Tok::String) {
                return FailAt(Result::BadData, token.offset,
                              "more values than template " + Quote(t->name) + " holds");
            } else {
                return Unexpected(token, "a child object, a reference or '}'");
            }
            if (result != Result::Ok)
                return result;
            if (child == nullptr)
                continue;  // skipped
            if (!Allows(*t, *child->template_))
                return FailAt(Result::BadData, token.offset,
                              "template " + Quote(t->name) + " does not take a " +
                                  Quote(child->Type()) + " child");
            object->children_.push_back({child, reference});
        }
        // Only finished objects can be referred to, so no reference can reach
        // one of its own ancestors.
        if (!object->name_.empty())
            named_.try_emplace(object->name_, object);
        if (!object->id_.IsNull())
            byId_.emplace_back(object->id_, object);
        *made = object;
        return Result::Ok;
    }

    // Passes over a data object of a template nobody declared, with all that is
    // inside it (data, children, references), and notes where it was.
    Result SkipObject(const Token& typeToken) {
        Token token = Next();
        if (token.kind == Tok::Name)
            token = Next();
        if (token.kind != Tok::OBrace)
            return Unexpected(token, "'{' to open the object");
        for (uint64_t open = 1; open > 0;) {
            token = Next();
            if (token.kind == Tok::OBrace) {
                ++open;
            } else if (token.kind == Tok::CBrace) {
                --open;
            } else if (token.kind == Tok::Error) {
                return lexError_;
            } else if (token.kind == Tok::End) {
                return FailAt(Result::Truncated, token.offset, "file ends inside an object");
            }
        }
        if (out_->skippedCount_++ == 0) {
            out_->firstSkipped_ = Where(typeToken.offset) + "data object of unknown template " +
                                  Quote(typeToken.text) + " skipped";
        }
        return Result::Ok;
    }

    Result ReadReference(const Token& open, const Object** target) {
        Token token = Next();
        std::string name;
        Guid id;
        bool any = false;
        if (token.kind == Tok::Name) {
            name.assign(token.text);
            any = true;
            token = Next();
        }
        if (token.kind == Tok::GuidValue) {
            id = token.guid;
            any = true;
            token = Next();
        }
        if (!any || token.kind != Tok::CBrace)
            return Unexpected(token,
                              any ? "'}' to close the reference" : "a name in the reference");
        if (!name.empty()) {
            const auto found = named_.find(name);
            if (found != named_.end()) {
                *target = found->second;
                return Result::Ok;
            }
        } else {
            for (const auto& [key, object] : byId_) {
                if (key == id) {
                    *target = object;
                    return Result::Ok;
                }
            }
        }
        return FailAt(Result::BadReference, open.offset,
                      "reference to " + (name.empty() ? "<" + id.ToString() + ">" : Quote(name)) +
                          ", which no earlier object is");
    }

    bool templatesOnly_;
    EnumObject* out_ = nullptr;

    std::span<const uint8_t> body_;
    std::vector<uint8_t> inflated_;
    bool binary_ = false;
    bool compressed_ = false;
    size_t floatSize_ = 4;
    size_t pos_ = 0;
    size_t last_ = 0;
    Token peek_;
    bool hasPeek_ = false;
    Result lexError_ = Result::Syntax;
    std::string error_;
    size_t budget_ = 0;

    bool pendingFloat_ = false;
    uint32_t pendingCount_ = 0;
    const uint8_t* pendingData_ = nullptr;

    std::unordered_map<std::string, std::shared_ptr<const Template>> templatesByName_;
    std::unordered_map<std::string, std::shared_ptr<const Template>> registeredByFoldedName_;
    std::vector<std::shared_ptr<const Template>> newTemplates_;
    std::unordered_map<const Template*, std::pair<Uniformity, bool>> uniformity_;
    std::unordered_map<std::string, const Object*> named_;
    std::vector<std::pair<Guid, const Object*>> byId_;
};

Result Parser::Fail(Result result, std::string message) {
    lastError_ = std::move(message);
    return result;
}

Result Parser::RegisterTemplates(const void* data, size_t size) {
    lastError_.clear();
    if (data == nullptr && size != 0)
        return Fail(Result::InvalidArgument, "templates: no data");
    EnumObject scratch;
    Reader reader(this, true);
    const Result result =
        reader.Read(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), &scratch);
    if (result != Result::Ok)
        return Fail(result, "templates: " + reader.Error());
    for (auto& t : reader.TakeTemplates()) templates_.push_back(std::move(t));
    return Result::Ok;
}

const Template* Parser::FindTemplate(std::string_view name) const {
    for (auto it = templates_.rbegin(); it != templates_.rend(); ++it) {
        if ((*it)->name == name)
            return it->get();
    }
    return nullptr;
}

const Template* Parser::FindTemplate(const Guid& guid) const {
    for (auto it = templates_.rbegin(); it != templates_.rend(); ++it) {
        if ((*it)->guid == guid)
            return it->get();
    }
    return nullptr;
}

namespace {

Result ReadWholeFile(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string(path) + ": cannot be opened";
        return Result::NotFound;
    }
    Result result = Result::Ok;
    uint8_t chunk[65536];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        if (got == 0)
            break;
        if (bytes->size() + got > kMaxFileSize) {
            *error = std::string(path) + ": larger than the .x size limit";
            result = Result::TooLarge;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    if (result == Result::Ok && std::ferror(file)) {
        *error = std::string(path) + ": read error";
        result = Result::NotFound;
    }
    std::fclose(file);
    return result;
}

}  // namespace

Result Parser::CreateEnumObject(const Source& source, std::unique_ptr<EnumObject>* file) {
    lastError_.clear();
    if (file == nullptr)
        return Fail(Result::InvalidArgument, "no place for the result");
    file->reset();
    std::span<const uint8_t> bytes;
    std::vector<uint8_t> storage;
    std::string label;
    switch (source.kind) {
        case Source::Kind::File: {
            if (source.name == nullptr || source.name[0] == '\0')
                return Fail(Result::InvalidArgument, "no file name");
            label = source.name;
            std::string error;
            const Result result = ReadWholeFile(source.name, &storage, &error);
            if (result != Result::Ok)
                return Fail(result, error);
            bytes = storage;
            break;
        }
        case Source::Kind::Resource: {
            if (source.name == nullptr || source.name[0] == '\0')
                return Fail(Result::InvalidArgument, "no resource name");
            label = std::string("resource ") + source.name;
            const auto found = os::FindResource(source.name);
            if (!found)
                return Fail(Result::NotFound, label + ": no such resource");
            bytes = *found;
            break;
        }
        case Source::Kind::Memory:
            if (source.data == nullptr && source.size != 0)
                return Fail(Result::InvalidArgument, "no data");
            label = "memory";
            bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(source.data), source.size);
            break;
    }
    auto made = std::make_unique<EnumObject>();
    Reader reader(this, false);
    const Result result = reader.Read(bytes, made.get());
    if (result != Result::Ok)
        return Fail(result, label + ": " + reader.Error());
    made->fileTemplates_ = reader.TakeTemplates();
    *file = std::move(made);
    return Result::Ok;
}

std::unique_ptr<Parser> CreateParser() {
    return std::make_unique<Parser>();
}

}  // namespace xfile
