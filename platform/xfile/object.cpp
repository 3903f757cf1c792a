// Guids, data cursors and the accessors of parsed objects.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/xfile/xfile.h"

namespace xfile {

const char* ResultName(Result result) {
    switch (result) {
        case Result::Ok:
            return "ok";
        case Result::InvalidArgument:
            return "invalid argument";
        case Result::NotFound:
            return "not found";
        case Result::BadHeader:
            return "bad header";
        case Result::BadCompression:
            return "bad compressed data";
        case Result::Truncated:
            return "truncated";
        case Result::Syntax:
            return "syntax error";
        case Result::BadTemplate:
            return "bad template";
        case Result::UnknownTemplate:
            return "unknown template";
        case Result::BadData:
            return "bad data";
        case Result::BadReference:
            return "unresolved reference";
        case Result::TooDeep:
            return "nested too deeply";
        case Result::TooLarge:
            return "too large";
    }
    return "unknown result";
}

uint32_t PrimitiveSize(Primitive primitive) {
    switch (primitive) {
        case Primitive::Char:
        case Primitive::Uchar:
            return 1;
        case Primitive::Word:
        case Primitive::Sword:
            return 2;
        case Primitive::Double:
            return 8;
        case Primitive::Dword:
        case Primitive::Sdword:
        case Primitive::Float:
        case Primitive::String:
            return 4;
    }
    return 4;
}

bool Guid::IsNull() const {
    return *this == Guid{};
}

std::string Guid::ToString() const {
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(data1), static_cast<unsigned>(data2),
                  static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3], data4[4],
                  data4[5], data4[6], data4[7]);
    return text;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseHex(std::string_view text, size_t digits, uint64_t* value) {
    if (text.size() != digits)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        const int h = HexValue(c);
        if (h < 0)
            return false;
        v = (v << 4) | static_cast<uint64_t>(h);
    }
    *value = v;
    return true;
}

}  // namespace

bool Guid::Parse(std::string_view text, Guid* guid) {
    // 8-4-4-4-12
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return false;
    }
    uint64_t a, b, c, d, e;
    if (!ParseHex(text.substr(0, 8), 8, &a) || !ParseHex(text.substr(9, 4), 4, &b) ||
        !ParseHex(text.substr(14, 4), 4, &c) || !ParseHex(text.substr(19, 4), 4, &d) ||
        !ParseHex(text.substr(24, 12), 12, &e)) {
        return false;
    }
    Guid g;
    g.data1 = static_cast<uint32_t>(a);
    g.data2 = static_cast<uint16_t>(b);
    g.data3 = static_cast<uint16_t>(c);
    g.data4[0] = static_cast<uint8_t>(d >> 8);
    g.data4[1] = static_cast<uint8_t>(d);
    for (int i = 0; i < 6; ++i) g.data4[2 + i] = static_cast<uint8_t>(e >> (40 - 8 * i));
    *guid = g;
    return true;
}

bool DataCursor::Take(void* out, size_t size) {
    if (Remaining() < size)
        return false;
    // An empty array reads nothing, and its destination may be a null pointer
    // (an empty vector's data), which memcpy must never see.
    if (size == 0)
        return true;
    std::memcpy(out, bytes_.data() + offset_, size);
    offset_ += size;
    return true;
}

// The blocks are little-endian, as is every machine this runs on; memcpy keeps
// unaligned reads legal.
bool DataCursor::ReadWord(uint16_t* value) {
    return Take(value, 2);
}
bool DataCursor::ReadDword(uint32_t* value) {
    return Take(value, 4);
}
bool DataCursor::ReadFloat(float* value) {
    return Take(value, 4);
}
bool DataCursor::ReadDouble(double* value) {
    return Take(value, 8);
}
bool DataCursor::ReadByte(uint8_t* value) {
    return Take(value, 1);
}

bool DataCursor::ReadString(std::string_view* value) {
    uint32_t index = 0;
    if (strings_ == nullptr || Remaining() < 4)
        return false;
    std::memcpy(&index, bytes_.data() + offset_, 4);
    if (index >= strings_->size())
        return false;
    offset_ += 4;
    *value = (*strings_)[index];
    return true;
}

bool DataCursor::ReadFloats(float* values, size_t count) {
    if (count > Remaining() / 4)
        return false;
    return Take(values, count * 4);
}

bool DataCursor::Skip(size_t bytes) {
    if (Remaining() < bytes)
        return false;
    offset_ += bytes;
    return true;
}

const MemberInfo* Object::FindMember(std::string_view name) const {
    for (const MemberInfo& member : members_) {
        if (member.name == name)
            return &member;
    }
    return nullptr;
}

bool Object::Cursor(std::string_view member, DataCursor* cursor) const {
    const MemberInfo* info = FindMember(member);
    if (info == nullptr)
        return false;
    *cursor =
        DataCursor(std::span<const uint8_t>(data_).subspan(info->offset, info->size), &strings_);
    return true;
}

namespace {

bool IsInteger(Primitive p) {
    return p != Primitive::Float && p != Primitive::Double && p != Primitive::String;
}

// One value of an integer primitive, widened to 32 bits (signed types sign-extend).
bool ReadInteger(DataCursor* cursor, Primitive p, uint32_t* value) {
    switch (p) {
        case Primitive::Char: {
            uint8_t b;
            if (!cursor->ReadByte(&b))
                return false;
            *value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
            return true;
        }
        case Primitive::Uchar: {
            uint8_t b;
            if (!cursor->ReadByte(&b))
                return false;
            *value = b;
            return true;
        }
        case Primitive::Sword: {
            uint16_t w;
            if (!cursor->ReadWord(&w))
                return false;
            *value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w)));
            return true;
        }
        case Primitive::Word: {
            uint16_t w;
            if (!cursor->ReadWord(&w))
                return false;
            *value = w;
            return true;
        }
        case Primitive::Dword:
        case Primitive::Sdword:
            return cursor->ReadDword(value);
        default:
            return false;
    }
}

bool ReadReal(DataCursor* cursor, Primitive p, float* value) {
    if (p == Primitive::Float)
        return cursor->ReadFloat(value);
    double d;
    if (p != Primitive::Double || !cursor->ReadDouble(&d))
        return false;
    *value = static_cast<float>(d);
    return true;
}

}  // namespace

bool Object::GetDword(std::string_view member, uint32_t* value) const {
    const MemberInfo* info = FindMember(member);
    if (info == nullptr || info->isArray || !info->uniform || !IsInteger(*info->uniform) ||
        info->size != PrimitiveSize(*info->uniform)) {
        return false;
    }
    DataCursor cursor;
    Cursor(member, &cursor);
    return ReadInteger(&cursor, *info->uniform, value);
}

bool Object::GetFloat(std::string_view member, float* value) const {
    const MemberInfo* info = FindMember(member);
    if (info == nullptr || info->isArray || !info->uniform ||
        info->size != PrimitiveSize(*info->uniform)) {
        return false;
    }
    DataCursor cursor;
    Cursor(member, &cursor);
    return ReadReal(&cursor, *info->uniform, value);
}

bool Object::GetString(std::string_view member, std::string* value) const {
    const MemberInfo* info = FindMember(member);
    if (info == nullptr || info->isArray || info->uniform != Primitive::String || info->size != 4)
        return false;
    DataCursor cursor;
    Cursor(member, &cursor);
    std::string_view text;
    if (!cursor.ReadString(&text))
        return false;
    value->assign(text);
    return true;
}

bool Object::GetDwords(std::string_view member, std::vector<uint32_t>* values) const {
    const MemberInfo* info = FindMember(member);
    if (info == nullptr || !info->uniform || !IsInteger(*info->uniform))
        return false;
    DataCursor cursor;
    Cursor(member, &cursor);
    const uint32_t size = PrimitiveSize(*info->uniform);
    values->clear();
    values->reserve(info->size / size);
    uint32_t v;
    while (cursor.Remaining() >= size && ReadInteger(&cursor, *info->uniform, &v))
        values->push_back(v);
    return cursor.Remaining() == 0;
}

bool Object::GetFloats(std::string_view member, std::vector<float>* values) const {
    const MemberInfo* info = FindMember(member);
    if (info == nullptr || !info->uniform ||
        (*info->uniform != Primitive::Float && *info->uniform != Primitive::Double)) {
        return false;
    }
    DataCursor cursor;
    Cursor(member, &cursor);
    const uint32_t size = PrimitiveSize(*info->uniform);
    values->clear();
    values->reserve(info->size / size);
    float v;
    while (cursor.Remaining() >= size && ReadReal(&cursor, *info->uniform, &v))
        values->push_back(v);
    return cursor.Remaining() == 0;
}

const Object* EnumObject::GetNextDataObject() {
    if (next_ >= topLevel_.size())
        return nullptr;
    return topLevel_[next_++];
}

std::string EnumObject::SkippedNote() const {
    if (skippedCount_ <= 1)
        return firstSkipped_;
    return firstSkipped_ + " (and " + std::to_string(skippedCount_ - 1) + " more)";
}

const Object* EnumObject::FindObject(std::string_view name) const {
    if (name.empty())
        return nullptr;
    for (const auto& object : store_) {
        if (object->Name() == name)
            return object.get();
    }
    return nullptr;
}

}  // namespace xfile
