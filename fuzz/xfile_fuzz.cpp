// libFuzzer target: any bytes as a .x file in memory, read with the standard
// templates and walked completely: every object, every member through every
// accessor, every child and reference. Besides the sanitizers it aborts on broken
// promises: a failure that hands out a file or says nothing, a success without
// one, members that do not tile their object's block, or a string member whose
// index does not lead to a string.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/xfile/xfile.h"

namespace {

xfile::Parser* Standard() {
    static xfile::Parser* parser = [] {
        auto made = xfile::CreateParser();
        if (made->RegisterTemplates(xfile::StandardTemplates()) != xfile::Result::Ok)
            std::abort();
        return made.release();
    }();
    return parser;
}

void Walk(const xfile::Object& object) {
    const auto data = object.Data();
    uint64_t end = 0;
    for (const xfile::MemberInfo& member : object.Members()) {
        if (member.offset != end || uint64_t{member.offset} + member.size > data.size())
            std::abort();
        end = uint64_t{member.offset} + member.size;
        const std::string name = member.name;
        uint32_t dword;
        float real;
        std::string text;
        std::vector<uint32_t> dwords;
        std::vector<float> floats;
        object.GetDword(name, &dword);
        object.GetFloat(name, &real);
        object.GetDwords(name, &dwords);
        object.GetFloats(name, &floats);
        const bool isString = object.GetString(name, &text);
        if (!member.isArray && member.uniform == xfile::Primitive::String && !isString &&
            object.FindMember(name) == &member) {
            std::abort();
        }
        xfile::DataCursor cursor;
        if (!object.Cursor(name, &cursor) || cursor.Remaining() != member.size)
            std::abort();
        while (cursor.ReadDword(&dword)) {
        }
    }
    if (end != data.size())
        std::abort();
    xfile::DataCursor cursor = object.Cursor();
    std::string_view text;
    while (cursor.ReadString(&text) || cursor.Skip(1)) {
    }
    for (size_t i = 0; i < object.ChildCount(); ++i) {
        const xfile::Object& child = object.Child(i);
        if (child.Type().empty())
            std::abort();
        if (!object.ChildIsReference(i))
            Walk(child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xfile::Parser* parser = Standard();
    std::unique_ptr<xfile::EnumObject> file;
    const xfile::Result result = parser->CreateEnumObject(xfile::Source::Memory(data, size), &file);
    if (result != xfile::Result::Ok) {
        if (file != nullptr || parser->LastError().empty())
            std::abort();
    } else {
        if (file == nullptr)
            std::abort();
        while (const xfile::Object* object = file->GetNextDataObject()) Walk(*object);
        for (size_t i = 0; i < file->TopLevelCount(); ++i)
            file->FindObject(file->TopLevel(i).Name());
    }

    // The same bytes as a template set, into a parser of their own.
    auto templates = xfile::CreateParser();
    if (templates->RegisterTemplates(data, size) != xfile::Result::Ok &&
        templates->LastError().empty()) {
        std::abort();
    }
    return 0;
}
