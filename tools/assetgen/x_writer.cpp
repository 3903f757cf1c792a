#include "tools/assetgen/x_writer.h"

#include <cmath>
#include <cstdio>

namespace assetgen {

XMatrix XIdentity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

XMatrix XTranslation(float x, float y, float z) {
    XMatrix m = XIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

XWriter::XWriter() : text_("xof 0303txt 0032\n\n") {}

void XWriter::Indent() {
    text_.append(static_cast<size_t>(depth_) * 2, ' ');
}

void XWriter::Open(std::string_view type, std::string_view name) {
    Indent();
    text_ += type;
    if (!name.empty()) {
        text_ += ' ';
        text_ += name;
    }
    text_ += " {\n";
    ++depth_;
}

void XWriter::Close() {
    if (depth_ > 0) {
        --depth_;
    }
    Indent();
    text_ += "}\n";
    if (depth_ == 0) {
        text_ += '\n';
    }
}

void XWriter::Reference(std::string_view name) {
    Indent();
    text_ += '{';
    text_ += name;
    text_ += "}\n";
}

void XWriter::Line(std::string_view text) {
    Indent();
    text_ += text;
    text_ += '\n';
}

void XWriter::Array(const std::vector<std::string>& elements) {
    for (size_t i = 0; i < elements.size(); ++i) {
        Indent();
        text_ += elements[i];
        text_ += i + 1 < elements.size() ? ",\n" : ";\n";
    }
    if (elements.empty()) {
        Line(";");
    }
}

void XWriter::Count(size_t count) {
    Line(std::to_string(count) + ";");
}

void XWriter::Matrix(const XMatrix& m) {
    std::string line;
    for (size_t i = 0; i < m.size(); ++i) {
        line += Float(m[i]);
        line += i + 1 < m.size() ? "," : ";;";
    }
    Line(line);
}

void XWriter::FrameTransform(const XMatrix& m) {
    Open("FrameTransformMatrix");
    Matrix(m);
    Close();
}

void XWriter::MeshGeometry(std::string_view name, const std::vector<std::string>& positions,
                           const std::vector<std::string>& faces,
                           const std::vector<std::string>& normals,
                           const std::vector<std::string>& normalFaces) {
    Open("Mesh", name);
    Count(positions.size());
    Array(positions);
    Count(faces.size());
    Array(faces);
    Open("MeshNormals");
    Count(normals.size());
    Array(normals);
    Count(normalFaces.size());
    Array(normalFaces);
    Close();
}

void XWriter::Material(XVec3 diffuse, XVec3 emissive, std::string_view textureFile) {
    Open("Material");
    Line(Float(diffuse.x) + ";" + Float(diffuse.y) + ";" + Float(diffuse.z) + ";" + Float(1.0f) +
         ";;");
    Line(Float(0.0f) + ";");
    Line(Vector({0, 0, 0}) + ";");
    Line(Vector(emissive) + ";");
    if (!textureFile.empty()) {
        Open("TextureFilename");
        Line("\"" + std::string(textureFile) + "\";");
        Close();
    }
    Close();
}

std::string XWriter::Take() {
    std::string out;
    out.swap(text_);
    depth_ = 0;
    return out;
}

std::string XWriter::Float(float value) {
    char buffer[48];
    // "-0.000000" reads the same but looks like a mistake in a diff.
    const double v = std::fabs(value) < 5e-7 ? 0.0 : static_cast<double>(value);
    std::snprintf(buffer, sizeof(buffer), "%.6f", v);
    return buffer;
}

std::string XWriter::Vector(const XVec3& v) {
    return Float(v.x) + ";" + Float(v.y) + ";" + Float(v.z) + ";";
}

std::string XWriter::Coords(float u, float v) {
    return Float(u) + ";" + Float(v) + ";";
}

std::string XWriter::Face(uint32_t a, uint32_t b, uint32_t c) {
    return "3;" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ";";
}

}  // namespace assetgen
