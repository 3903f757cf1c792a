// Small .x files, as text bodies without their header, shared by the reader's
// tests and the fuzz seed writer.
#pragma once

namespace xfile_test {

// A cube of six quads: a shared red material by reference, a textured one inline,
// per-face normals and texture coordinates.
inline constexpr char kCube[] = R"(
Header { 1; 0; 1; }
Material Red {
  1.0; 0.0; 0.0; 1.0;;
  8.0;
  1.0; 1.0; 1.0;;
  0.0; 0.0; 0.0;;
}
Mesh Cube {
  8;
  -1.0; -1.0; -1.0;, 1.0; -1.0; -1.0;, 1.0; 1.0; -1.0;, -1.0; 1.0; -1.0;,
  -1.0; -1.0; 1.0;, 1.0; -1.0; 1.0;, 1.0; 1.0; 1.0;, -1.0; 1.0; 1.5;;
  6;
  4; 0, 3, 2, 1;, 4; 4, 5, 6, 7;, 4; 0, 1, 5, 4;,
  4; 2, 3, 7, 6;, 4; 0, 4, 7, 3;, 4; 1, 2, 6, 5;;
  MeshMaterialList {
    2; 6; 0, 0, 0, 1, 1, 1;;
    { Red }
    Material {
      1.0; 1.0; 1.0; 0.5;;
      0.0;
      0.0; 0.0; 0.0;;
      0.25; 0.25; 0.25;;
      TextureFilename { "crate.bmp"; }
    }
  }
  MeshNormals {
    6;
    0.0; 0.0; -1.0;, 0.0; 0.0; 1.0;, 0.0; -1.0; 0.0;,
    0.0; 1.0; 0.0;, -1.0; 0.0; 0.0;, 1.0; 0.0; 0.0;;
    6;
    4; 0, 0, 0, 0;, 4; 1, 1, 1, 1;, 4; 2, 2, 2, 2;,
    4; 3, 3, 3, 3;, 4; 4, 4, 4, 4;, 4; 5, 5, 5, 5;;
  }
  MeshTextureCoords {
    8;
    0.0; 0.0;, 1.0; 0.0;, 1.0; 1.0;, 0.0; 1.0;,
    0.0; 0.0;, 1.0; 0.0;, 1.0; 1.0;, 0.0; 0.75;;
  }
}
)";

inline constexpr char kHierarchy[] = R"(
Mesh Box {
  3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
  1; 3; 0, 1, 2;;
}
Frame Root {
  FrameTransformMatrix {
    1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 5.0, 6.0, 7.0, 1.0;;
  }
  Frame Arm {
    FrameTransformMatrix {
      2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 3.0, 0.0, 1.0;;
    }
    { Box }
  }
  { Box }
}
)";

inline constexpr char kAnimation[] = R"(
Frame Bone {
  FrameTransformMatrix {
    1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;
  }
}
AnimationSet Wave {
  Animation {
    { Bone }
    AnimationKey { 0; 2; 0; 4; 1.0, 0.0, 0.0, 0.0;;, 100; 4; 0.5, 0.5, 0.5, 0.5;;; }
    AnimationKey { 1; 1; 0; 3; 2.0, 2.5, 3.0;;; }
    AnimationKey { 2; 2; 0; 3; 0.0, 0.0, 0.0;;, 50; 3; 1.0, 2.0, 3.0;;; }
    AnimationOptions { 1; 0; }
  }
  Animation Second {
    { Bone }
    AnimationKey {
      4; 1;
      10; 16; 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 4.0, 5.0, 6.0, 1.0;;;
    }
  }
}
)";

inline constexpr char kSkinned[] = R"(
Frame Hip {
  FrameTransformMatrix {
    1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;
  }
  Frame Knee {
    FrameTransformMatrix {
      1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, -1.0, 0.0, 1.0;;
    }
  }
  Mesh Leg {
    4; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; -1.0; 0.0;, 1.0; -1.0; 0.0;;
    2; 3; 0, 1, 2;, 3; 2, 1, 3;;
    XSkinMeshHeader { 2; 4; 2; }
    SkinWeights {
      "Hip";
      3; 0, 1, 2;
      1.0, 0.5, 0.25;
      1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;
    }
    SkinWeights {
      "Knee";
      2; 2, 3;
      0.75, 1.0;
      1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0;;
    }
  }
}
)";

inline constexpr char kFileTemplate[] = R"(
template Sample {
  <01234567-89AB-CDEF-0123-456789ABCDEF>
  DWORD n;
  array FLOAT values[n];
  array WORD grid[2][n];
  STRING label;
  SDWORD offset;
  DOUBLE precise;
  [Vector <3D82AB5E-62DA-11CF-AB39-0020AF71E433>, TextureFilename]
}
Sample One {
  3; 0.5, 1.5, 2.5; 1, 2, 3, 4, 5, 6; "first"; -7; 0.125;
  Vector { 1.0; 2.0; 3.0; }
  TextureFilename { "skin.tga"; }
}
)";

// Objects of templates the file never declares, as exporters write them: one at
// the top with data, a nested object and references inside, one inside a frame.
inline constexpr char kUndeclaredObjects[] = R"(
Header { 1; 0; 1; }
ExporterInfo tool {
  "made here"; 3; 1.5, 2.5;;
  Nested { 1; 2; { Header } }
  { Header }
}
Frame Root {
  VertexDuplicationIndices2 { 3; 3; 0, 1, 2;; }
  FrameTransformMatrix {
    1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 5.0, 6.0, 7.0, 1.0;;
  }
  Frame Child { }
}
)";

// The standard templates spelled in other cases, beside a template of the file's
// own and an object that only differs from it in case.
inline constexpr char kNamesInAnyCase[] = R"(
template Custom { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD value; }
mesh Tri {
  3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
  1; 3; 0, 1, 2;;
  MESHMATERIALLIST {
    1; 1; 0;;
    material {
      1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;;
      TextureFileName { "wood.png"; }
    }
  }
}
Custom { 1; }
custom { 2; }
)";

}  // namespace xfile_test
