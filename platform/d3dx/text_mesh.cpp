// Extruded text: the outlines of each glyph, flattened into polygons, filled by the
// GLU tessellator for the front and back caps and joined by walls between them.
// Glyphs are read unscaled in the face's design units and scaled so one em is one
// unit, which keeps the shape independent of any pixel size and of hinting.
// mingw-w64's GL/gl.h brings in windows.h, whose macros clash with the engine's
// Win32-named constants, unless these two are known; and its _DLL would have
// glu.h ask for GLU from a DLL, where ours is linked in.
#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#define WINGDIAPI __declspec(dllimport)
#endif
#include <GL/gl.h>
#pragma push_macro("_DLL")
#undef _DLL
#include <GL/glu.h>
#pragma pop_macro("_DLL")
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/d3dx/font_match.h"
#include "platform/d3dx/shapes.h"

namespace d3dx {

namespace {

// Without a deviation of its own the outline is held to within 1/200 em, a
// fraction of a pixel for text filling a good part of the screen.
constexpr double kDefaultDeviation = 1.0 / 200.0;
// Halving a curve more often than this gains nothing visible and bounds the work
// a tiny deviation can ask for.
constexpr int kMaxSubdivision = 10;
// Fonts synthesised bold grow by this fraction of an em; italic leans by this much.
constexpr double kBoldStrength = 1.0 / 24.0;
constexpr double kItalicShear = 0.2;
// A text of this many vertices is far beyond anything readable; it is refused
// before its arrays grow without end.
constexpr size_t kMaxTextVertices = size_t{1} << 24;

struct Point2 {
    double x = 0, y = 0;
};
using Contour = std::vector<Point2>;

// Flattens an outline into closed polygons in design units.
class Flattener {
  public:
    explicit Flattener(double tolerance) : tolerance_(tolerance) {}

    bool Run(FT_Outline* outline) {
        FT_Outline_Funcs funcs{};
        funcs.move_to = &MoveTo;
        funcs.line_to = &LineTo;
        funcs.conic_to = &ConicTo;
        funcs.cubic_to = &CubicTo;
        if (FT_Outline_Decompose(outline, &funcs, this) != 0)
            return false;
        Finish();
        return true;
    }

    std::vector<Contour>& contours() { return contours_; }

  private:
    static Point2 P(const FT_Vector* v) { return {double(v->x), double(v->y)}; }
    static Flattener* Self(void* user) { return static_cast<Flattener*>(user); }

    static int MoveTo(const FT_Vector* to, void* user) {
        Flattener* self = Self(user);
        self->Finish();
        self->current_.push_back(P(to));
        return 0;
    }
    static int LineTo(const FT_Vector* to, void* user) {
        Self(user)->current_.push_back(P(to));
        return 0;
    }
    static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        Flattener* self = Self(user);
        if (self->current_.empty())
            return 1;
        self->Conic(self->current_.back(), P(control), P(to), 0);
        return 0;
    }
    static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        Flattener* self = Self(user);
        if (self->current_.empty())
            return 1;
        self->Cubic(self->current_.back(), P(c1), P(c2), P(to), 0);
        return 0;
    }

    static Point2 Mid(Point2 a, Point2 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

    // A quadratic strays from its chord by at most a quarter of its second
    // difference; a cubic by three quarters of the larger of its two.
    void Conic(Point2 p0, Point2 c, Point2 p1, int depth) {
        const double dx = p0.x - 2 * c.x + p1.x, dy = p0.y - 2 * c.y + p1.y;
        if (depth >= kMaxSubdivision || std::sqrt(dx * dx + dy * dy) / 4 <= tolerance_) {
            current_.push_back(p1);
            return;
        }
        const Point2 a = Mid(p0, c), b = Mid(c, p1), m = Mid(a, b);
        Conic(p0, a, m, depth + 1);
        Conic(m, b, p1, depth + 1);
    }

    void Cubic(Point2 p0, Point2 c1, Point2 c2, Point2 p1, int depth) {
        const double ax = p0.x - 2 * c1.x + c2.x, ay = p0.y - 2 * c1.y + c2.y;
        const double bx = c1.x - 2 * c2.x + p1.x, by = c1.y - 2 * c2.y + p1.y;
        const double bend = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
        if (depth >= kMaxSubdivision || bend * 3 / 4 <= tolerance_) {
            current_.push_back(p1);
            return;
        }
        const Point2 a = Mid(p0, c1), b = Mid(c1, c2), c = Mid(c2, p1);
        const Point2 ab = Mid(a, b), bc = Mid(b, c), m = Mid(ab, bc);
        Cubic(p0, a, ab, m, depth + 1);
        Cubic(m, bc, c, p1, depth + 1);
    }

    // Drops repeated points (the closing one included); a contour left with fewer
    // than three points encloses nothing.
    void Finish() {
        Contour clean;
        for (const Point2& p : current_)
            if (clean.empty() || p.x != clean.back().x || p.y != clean.back().y)
                clean.push_back(p);
        while (clean.size() > 1 && clean.front().x == clean.back().x &&
               clean.front().y == clean.back().y)
            clean.pop_back();
        if (clean.size() >= 3)
            contours_.push_back(std::move(clean));
        current_.clear();
    }

    double tolerance_;
    Contour current_;
    std::vector<Contour> contours_;
};

// Collects the triangles of one glyph's fill. Vertex data carries an index into
// `points` (the contours' points first, then those the tessellator adds where
// edges cross).
struct TessState {
    std::vector<Point2> points;
    std::vector<uint32_t> triangles;
    GLenum mode = 0;
    std::vector<uint32_t> run;  // vertices since the last begin
    bool failed = false;

    void Vertex(uint32_t index) {
        run.push_back(index);
        const size_t n = run.size();
        switch (mode) {
            case GL_TRIANGLES:
                if (n % 3 == 0)
                    triangles.insert(triangles.end(), run.end() - 3, run.end());
                break;
            case GL_TRIANGLE_FAN:
                if (n >= 3)
                    triangles.insert(triangles.end(), {run[0], run[n - 2], run[n - 1]});
                break;
            case GL_TRIANGLE_STRIP:
                if (n >= 3)
                    triangles.insert(triangles.end(), {run[n - 3], run[n - 2], run[n - 1]});
                break;
            default:
                break;
        }
    }
};

void* IndexData(size_t index) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(index));
}
uint32_t DataIndex(void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

void GLAPIENTRY OnBegin(GLenum mode, void* user) {
    auto* state = static_cast<TessState*>(user);
    state->mode = mode;
    state->run.clear();
}
void GLAPIENTRY OnVertex(void* data, void* user) {
    try {
        static_cast<TessState*>(user)->Vertex(DataIndex(data));
    } catch (...) {
        static_cast<TessState*>(user)->failed = true;
    }
}
void GLAPIENTRY OnEnd(void* user) {
    static_cast<TessState*>(user)->run.clear();
}
// Asking for edge flags makes the tessellator hand out plain triangles only.
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY OnCombine(GLdouble coords[3], void* /*neighbours*/[4], GLfloat /*weights*/[4],
                          void** out, void* user) {
    auto* state = static_cast<TessState*>(user);
    try {
        state->points.push_back({coords[0], coords[1]});
        *out = IndexData(state->points.size() - 1);
    } catch (...) {
        state->failed = true;
        *out = IndexData(0);
    }
}
void GLAPIENTRY OnError(GLenum, void* user) {
    static_cast<TessState*>(user)->failed = true;
}

struct TessHolder {
    GLUtesselator* tess = gluNewTess();
    ~TessHolder() {
        if (tess != nullptr)
            gluDeleteTess(tess);
    }
};

// Fills the contours; the triangles index state->points. False when the
// tessellator gave up on them.
bool Tessellate(GLUtesselator* tess, const std::vector<Contour>& contours, TessState* state) {
    state->points.clear();
    state->triangles.clear();
    state->failed = false;
    std::vector<GLdouble> coords;
    for (const Contour& contour : contours)
        for (const Point2& p : contour) {
            state->points.push_back(p);
            coords.insert(coords.end(), {p.x, p.y, 0.0});
        }
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess, 0, 0, 1);
    gluTessBeginPolygon(tess, state);
    size_t index = 0;
    for (const Contour& contour : contours) {
        gluTessBeginContour(tess);
        for (size_t i = 0; i < contour.size(); ++i, ++index)
            gluTessVertex(tess, &coords[index * 3], IndexData(index));
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    return !state->failed;
}

double Cross2(Point2 a, Point2 b, Point2 c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Appends one glyph, its design units scaled by `scale` and moved right by `pen`.
bool AddGlyph(const std::vector<Contour>& contours, const TessState& fill, bool fillOnRight,
              double scale, double pen, double extrusion, ShapeGeometry* out) {
    const size_t extra = fill.points.size() * 2 + [&] {
        size_t edges = 0;
        for (const Contour& c : contours) edges += c.size();
        return edges * 4;
    }();
    if (out->positions.size() + extra > kMaxTextVertices)
        return false;
    auto place = [&](const Point2& p, double z, gfx::Vector3 normal) {
        out->positions.push_back({float(pen + p.x * scale), float(p.y * scale), float(z)});
        out->normals.push_back(normal);
    };

    // Caps: the front faces -z, so its triangles run clockwise seen from there,
    // which is clockwise in the x-right, y-up plane; the back the other way.
    const uint32_t front = uint32_t(out->positions.size());
    for (const Point2& p : fill.points) place(p, 0.0, {0, 0, -1});
    const uint32_t back = uint32_t(out->positions.size());
    for (const Point2& p : fill.points) place(p, extrusion, {0, 0, 1});
    for (size_t t = 0; t + 2 < fill.triangles.size(); t += 3) {
        uint32_t a = fill.triangles[t], b = fill.triangles[t + 1], c = fill.triangles[t + 2];
        if (a >= fill.points.size() || b >= fill.points.size() || c >= fill.points.size())
            continue;
        const double area = Cross2(fill.points[a], fill.points[b], fill.points[c]);
        if (area == 0)
            continue;
        if (area > 0)
            std::swap(b, c);
        out->indices.insert(out->indices.end(), {front + a, front + b, front + c});
        out->indices.insert(out->indices.end(), {back + a, back + c, back + b});
    }

    // Walls: four vertices per edge so that each keeps its own flat normal and
    // the letters' corners stay crisp.
    if (extrusion <= 0)
        return true;
    for (const Contour& contour : contours) {
        for (size_t i = 0; i < contour.size(); ++i) {
            const Point2& p = contour[i];
            const Point2& q = contour[(i + 1) % contour.size()];
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double length = std::sqrt(dx * dx + dy * dy);
            if (length == 0)
                continue;
            // Outward is away from the filled side of the edge.
            const double nx = (fillOnRight ? -dy : dy) / length;
            const double ny = (fillOnRight ? dx : -dx) / length;
            const gfx::Vector3 normal{float(nx), float(ny), 0};
            const uint32_t a = uint32_t(out->positions.size());
            place(p, 0.0, normal);
            place(q, 0.0, normal);
            place(p, extrusion, normal);
            place(q, extrusion, normal);
            // (front p, front q, back p) faces (dy, -dx): outward when the fill
            // lies on the edge's left.
            if (fillOnRight)
                out->indices.insert(out->indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
            else
                out->indices.insert(out->indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
        }
    }
    return true;
}

}  // namespace

gfx::HResult TextGeometry(const LogFont& font, const char* text, float deviation, float extrusion,
                          ShapeGeometry* out, std::vector<GlyphMetricsFloat>* glyphMetrics) {
    if (glyphMetrics != nullptr)
        glyphMetrics->clear();
    if (out == nullptr || text == nullptr || text[0] == '\0' || !std::isfinite(deviation) ||
        deviation < 0 || !std::isfinite(extrusion) || extrusion < 0)
        return gfx::D3DERR_INVALIDCALL;
    try {
        out->positions.clear();
        out->normals.clear();
        out->indices.clear();

        MatchedFace matched;
        if (!MatchLogFont(font, &matched) || FreeTypeLibrary() == nullptr)
            return gfx::D3DXERR_INVALIDDATA;
        FaceHolder holder;
        if (FT_New_Face(FreeTypeLibrary(), matched.file.c_str(), matched.index, &holder.face) != 0)
            return gfx::D3DXERR_INVALIDDATA;
        FT_Face face = holder.face;
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
            return gfx::D3DXERR_INVALIDDATA;
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);

        const double unitsPerEm = face->units_per_EM;
        const double scale = 1.0 / unitsPerEm;
        const double tolerance = (deviation > 0 ? deviation : kDefaultDeviation) * unitsPerEm;
        const bool synthBold = font.weight >= 600 && matched.weight < FC_WEIGHT_DEMIBOLD;
        const bool synthItalic = font.italic != 0 && matched.slant == FC_SLANT_ROMAN;
        const FT_Pos boldStrength = FT_Pos(std::lround(unitsPerEm * kBoldStrength));

        TessHolder tess;
        if (tess.tess == nullptr)
            return gfx::E_OUTOFMEMORY;
        gluTessCallback(tess.tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&OnBegin));
        gluTessCallback(tess.tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&OnVertex));
        gluTessCallback(tess.tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&OnEnd));
        gluTessCallback(tess.tess, GLU_TESS_EDGE_FLAG_DATA,
                        reinterpret_cast<_GLUfuncptr>(&OnEdgeFlag));
        gluTessCallback(tess.tess, GLU_TESS_COMBINE_DATA,
                        reinterpret_cast<_GLUfuncptr>(&OnCombine));
        gluTessCallback(tess.tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&OnError));

        const size_t length = std::strlen(text);
        if (glyphMetrics != nullptr)
            glyphMetrics->resize(length);
        double pen = 0;
        TessState state;
        for (size_t i = 0; i < length; ++i) {
            const uint32_t code = CodePointOf(static_cast<uint8_t>(text[i]));
            const FT_UInt glyphIndex = code != 0 ? FT_Get_Char_Index(face, code) : 0;
            // A character the face lacks is drawn as its missing-glyph box, as
            // the screen text does.
            if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0)
                continue;
            FT_GlyphSlot slot = face->glyph;
            double advance = double(slot->advance.x);
            std::vector<Contour> contours;
            bool fillOnRight = true;
            if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
                FT_Outline* outline = &slot->outline;
                if (synthBold) {
                    FT_Outline_Embolden(outline, boldStrength);
                    advance += double(boldStrength);
                }
                if (synthItalic) {
                    FT_Matrix shear{0x10000, FT_Fixed(std::lround(kItalicShear * 0x10000)), 0,
                                    0x10000};
                    FT_Outline_Transform(outline, &shear);
                }
                // TrueType draws outer contours clockwise and PostScript the other
                // way round; holes go against their outer contour either way, so
                // the fill lies on the same side of every edge of a glyph.
                fillOnRight = FT_Outline_Get_Orientation(outline) != FT_ORIENTATION_POSTSCRIPT;
                Flattener flattener(tolerance);
                if (flattener.Run(outline))
                    contours = std::move(flattener.contours());
                if (glyphMetrics != nullptr) {
                    FT_BBox box;
                    FT_Outline_Get_CBox(outline, &box);
                    GlyphMetricsFloat& m = (*glyphMetrics)[i];
                    m.blackBoxX = float((box.xMax - box.xMin) * scale);
                    m.blackBoxY = float((box.yMax - box.yMin) * scale);
                    m.glyphOriginX = float(box.xMin * scale);
                    m.glyphOriginY = float(box.yMax * scale);
                }
            }
            if (glyphMetrics != nullptr) {
                (*glyphMetrics)[i].cellIncX = float(advance * scale);
                (*glyphMetrics)[i].cellIncY = 0;
            }
            if (!contours.empty()) {
                if (!Tessellate(tess.tess, contours, &state)) {
                    // A self-crossing outline the tessellator cannot fill keeps
                    // its walls; the text goes on with the next glyph.
                    state.points.clear();
                    state.triangles.clear();
                }
                if (!AddGlyph(contours, state, fillOnRight, scale, pen, extrusion, out))
                    return gfx::E_OUTOFMEMORY;
            }
            pen += advance * scale;
        }
        // Text of spaces alone, or glyphs that could not be filled, leaves nothing
        // a mesh could hold.
        if (out->indices.empty())
            return gfx::D3DXERR_INVALIDDATA;
        return gfx::D3D_OK;
    } catch (const std::bad_alloc&) {
        return gfx::E_OUTOFMEMORY;
    } catch (...) {
        return gfx::E_FAIL;
    }
}

}  // namespace d3dx
