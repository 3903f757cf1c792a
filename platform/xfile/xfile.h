// The .x file reader: the text and binary forms (32- or 64-bit floats), their
// zlib-compressed variants, templates (the standard set and those a file defines)
// and data objects with names, children and references. A registered template's
// name matches without regard to case; a data object of a template nobody
// declared is skipped whole (EnumObject::SkippedNote).
//
// Usage follows the DirectX file parser the mesh loaders were written against:
//
//   auto parser = xfile::CreateParser();
//   parser->RegisterTemplates(xfile::StandardTemplates());
//   std::unique_ptr<xfile::EnumObject> file;
//   if (parser->CreateEnumObject(xfile::Source::Memory(bytes, size), &file) != xfile::Result::Ok)
//       log(parser->LastError());
//   while (const xfile::Object* object = file->GetNextDataObject()) ...
//
// Data layout. Each object's data is one packed little-endian byte block holding the
// template's members in declaration order, with no padding: WORD and SWORD take 2
// bytes, DWORD and SDWORD 4, CHAR and UCHAR 1, FLOAT 4 (a 64-bit float file is
// narrowed), DOUBLE 8, and a string takes 4 bytes holding its index into
// Object::Strings(). Arrays are their elements one after the other; a member of a
// template type is that template's block inline. So a Mesh reads as
// nVertices, 3 * nVertices floats, nFaces, then per face its count and indices.
// Object::Members() gives the offset, size and element count of each top-level
// member, the Get* accessors read members by name, and DataCursor walks a block
// with every read checked against its end.
//
// Every count in a file is checked against the bytes that remain before anything
// is allocated for it; bad input gives a Result other than Ok and a one-line
// description in Parser::LastError(), never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xfile {

enum class Result : uint8_t {
    Ok,
    InvalidArgument,  // null source, empty name
    NotFound,         // file or resource missing
    BadHeader,        // not "xof 03xx" with a known format and float size
    BadCompression,   // compressed chunks that do not inflate to what they claim
    Truncated,        // the bytes end inside a token or an object
    Syntax,           // tokens in an order the grammar does not allow
    BadTemplate,      // a template definition that cannot be used
    UnknownTemplate,  // a member of a template nobody declared
    BadData,          // values that do not fit the template (too few, too many, wrong kind)
    BadReference,     // a reference to no earlier object of that name
    TooDeep,          // nesting beyond the limits below
    TooLarge,         // sizes beyond what the input or the limits allow
};

const char* ResultName(Result result);

// Nesting of data objects inside one another, and of template members inside
// template members; both far above what any exporter writes.
constexpr uint32_t kMaxObjectDepth = 64;
constexpr uint32_t kMaxTemplateDepth = 32;
// Largest inflated body of a compressed file and largest file read from disk.
constexpr size_t kMaxInflatedSize = 64u << 20;
constexpr size_t kMaxFileSize = 256u << 20;

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool IsNull() const;
    std::string ToString() const;  // "3D82AB44-62DA-11CF-AB39-0020AF71E433"
    // The 8-4-4-4-12 hexadecimal form, without angle brackets.
    static bool Parse(std::string_view text, Guid* guid);
    friend bool operator==(const Guid&, const Guid&) = default;
};

enum class Primitive : uint8_t { Word, Dword, Float, Double, Char, Uchar, Sword, Sdword, String };

// Bytes one value takes in a data block (a string is its 4-byte index).
uint32_t PrimitiveSize(Primitive primitive);

// One dimension of an array member: a fixed size, or the name of an earlier
// integer member of the same template whose value gives the size.
struct Dimension {
    uint32_t fixed = 0;
    std::string member;
};

struct Member {
    std::string name;  // may be empty
    bool isTemplate = false;
    Primitive primitive = Primitive::Dword;  // when !isTemplate
    std::string typeName;                    // when isTemplate
    std::vector<Dimension> dimensions;       // empty for a scalar

    bool IsArray() const { return !dimensions.empty(); }
};

enum class Openness : uint8_t { Closed, Open, Restricted };

struct Restriction {
    std::string name;
    Guid guid;  // null when the restriction names no GUID
};

struct Template {
    std::string name;
    Guid guid;
    std::vector<Member> members;
    Openness openness = Openness::Closed;
    std::vector<Restriction> restrictions;  // when Restricted
};

// Where one top-level member of an object sits in its data block.
struct MemberInfo {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t count = 1;  // elements of an array, 1 for a scalar
    bool isArray = false;
    // Set when every value inside the member has this one type (a Vector array
    // is all Float, a MeshFace array all Dword).
    std::optional<Primitive> uniform;
};

// Sequential reads over a data block; each read fails (and leaves the cursor
// where it was) when the bytes run out.
class DataCursor {
  public:
    DataCursor() = default;
    DataCursor(std::span<const uint8_t> bytes, const std::vector<std::string>* strings)
        : bytes_(bytes), strings_(strings) {}

    bool ReadWord(uint16_t* value);
    bool ReadDword(uint32_t* value);
    bool ReadFloat(float* value);
    bool ReadDouble(double* value);
    bool ReadByte(uint8_t* value);
    bool ReadString(std::string_view* value);
    bool ReadFloats(float* values, size_t count);
    bool Skip(size_t bytes);
    size_t Remaining() const { return bytes_.size() - offset_; }
    size_t Offset() const { return offset_; }

  private:
    bool Take(void* out, size_t size);

    std::span<const uint8_t> bytes_;
    const std::vector<std::string>* strings_ = nullptr;
    size_t offset_ = 0;
};

class Object {
  public:
    const std::string& Type() const { return template_->name; }
    const Guid& TypeGuid() const { return template_->guid; }
    const Template& TemplateDef() const { return *template_; }
    const std::string& Name() const { return name_; }  // empty for an unnamed object
    const Guid& Id() const { return id_; }             // null when the object has none

    std::span<const uint8_t> Data() const { return data_; }
    const std::vector<std::string>& Strings() const { return strings_; }
    std::span<const MemberInfo> Members() const { return members_; }
    const MemberInfo* FindMember(std::string_view name) const;

    // Children in file order; a reference child is the object it names, which
    // lives elsewhere in the file (walkers that follow references should not
    // descend into them as if they were owned).
    size_t ChildCount() const { return children_.size(); }
    const Object& Child(size_t index) const { return *children_[index].object; }
    bool ChildIsReference(size_t index) const { return children_[index].reference; }

    // Scalar members; an integer of any width reads as a DWORD.
    bool GetDword(std::string_view member, uint32_t* value) const;
    bool GetFloat(std::string_view member, float* value) const;
    bool GetString(std::string_view member, std::string* value) const;
    // Every value of a member of uniform integer or float type, flattened.
    bool GetDwords(std::string_view member, std::vector<uint32_t>* values) const;
    bool GetFloats(std::string_view member, std::vector<float>* values) const;

    DataCursor Cursor() const { return DataCursor(data_, &strings_); }
    bool Cursor(std::string_view member, DataCursor* cursor) const;

  private:
    friend class Reader;
    struct ChildRef {
        const Object* object;
        bool reference;
    };

    std::shared_ptr<const Template> template_;
    std::string name_;
    Guid id_;
    std::vector<uint8_t> data_;
    std::vector<std::string> strings_;
    std::vector<MemberInfo> members_;
    std::vector<ChildRef> children_;
};

// The data objects of one file; objects live as long as this does.
class EnumObject {
  public:
    // The top-level objects in file order, then null.
    const Object* GetNextDataObject();
    size_t TopLevelCount() const { return topLevel_.size(); }
    const Object& TopLevel(size_t index) const { return *topLevel_[index]; }
    // The first named object of that name at any depth.
    const Object* FindObject(std::string_view name) const;
    // Templates the file defined for itself.
    const std::vector<std::shared_ptr<const Template>>& FileTemplates() const {
        return fileTemplates_;
    }
    // Data objects of templates neither registered nor defined in the file are
    // passed over with all that is inside them. SkippedNote() says where the
    // first one was and how many more followed; it is empty when none was.
    size_t SkippedCount() const { return skippedCount_; }
    std::string SkippedNote() const;

  private:
    friend class Reader;
    friend class Parser;
    std::vector<std::unique_ptr<Object>> store_;
    std::vector<const Object*> topLevel_;
    std::vector<std::shared_ptr<const Template>> fileTemplates_;
    size_t next_ = 0;
    size_t skippedCount_ = 0;
    std::string firstSkipped_;
};

// What to read: a file on disk, a resource of the executable (os::FindResource)
// or bytes in memory (copied as needed; the caller keeps ownership).
struct Source {
    enum class Kind : uint8_t { File, Resource, Memory };
    Kind kind = Kind::Memory;
    const char* name = nullptr;
    const void* data = nullptr;
    size_t size = 0;

    static Source File(const char* path) { return {Kind::File, path, nullptr, 0}; }
    static Source Resource(const char* name) { return {Kind::Resource, name, nullptr, 0}; }
    static Source Memory(const void* data, size_t size) {
        return {Kind::Memory, nullptr, data, size};
    }
};

class Parser {
  public:
    // A whole .x file (header included) holding only templates. A template whose
    // name is registered already replaces the old one for later files.
    Result RegisterTemplates(const void* data, size_t size);
    Result RegisterTemplates(std::string_view text) {
        return RegisterTemplates(text.data(), text.size());
    }

    const Template* FindTemplate(std::string_view name) const;
    const Template* FindTemplate(const Guid& guid) const;

    // Reads the whole file: on Ok `*file` holds its objects, otherwise it is
    // left empty and LastError() says what was wrong and where.
    Result CreateEnumObject(const Source& source, std::unique_ptr<EnumObject>* file);

    const std::string& LastError() const { return lastError_; }

  private:
    friend class Reader;
    Result Fail(Result result, std::string message);

    std::vector<std::shared_ptr<const Template>> templates_;
    std::string lastError_;
};

std::unique_ptr<Parser> CreateParser();

// The standard templates (Header, Vector, ..., Mesh, Frame, the animation and
// skinning templates) as a text .x file for RegisterTemplates.
std::string_view StandardTemplates();

}  // namespace xfile
