// The LWO2 writer: tags, clips and images, layer, points, bounding box,
// polygons and their surface tags, texture coordinate maps and surface
// descriptions, assembled in one buffer and written at the end.
#include "formats/CvQFileLWO2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvJpeg.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "formats/CvQFileLWO.h"
#include "formats/CvQFileLWOSteps.h"
#include "formats/CvQFileOBJ.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvbytes::Buffer;
using cvbytes::PatchBe16;
using cvbytes::PatchBe32;
using cvbytes::PutBe16;
using cvbytes::PutBe32;
using cvbytes::PutBeFloat;
using cvbytes::PutTag;

// The buffer holds 47 characters, ample for the short bases used here with an int. The tag list
// and the surface descriptions must both build a name from the same number, as must the coordinate
// maps and the blocks that refer to them.
std::string Numbered(const char* base, int n) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%d", base, n);
  return text;
}

// Starts a chunk with a 4-byte size; answers where the size goes.
size_t OpenChunk(Buffer& b, const char* tag) {
  PutTag(b, tag);
  const size_t at = b.size();
  // The zero holds the place until CloseChunk patches it. The answer is an offset, not a pointer,
  // so it stays good when the buffer grows and moves.
  PutBe32(b, 0);
  return at;
}
// The size leaves out the tag and the size field itself: with the field at 104 and the buffer
// ending at 128, 128 - 104 - 4 gives 20. It measures up to the present end, so close a chunk
// before appending anything that does not belong to it.
void CloseChunk(Buffer& b, size_t at) { PatchBe32(b, at, static_cast<uint32_t>(b.size() - at - 4)); }

// Starts a sub-chunk with a 2-byte size.
size_t OpenSub(Buffer& b, const char* tag) {
  PutTag(b, tag);
  const size_t at = b.size();
  PutBe16(b, 0);
  return at;
}
// As CloseChunk, but the field is two bytes wide, so a sub-chunk's content must stay below 65536
// bytes. Nested sub-chunks are closed from the inside out.
void CloseSub(Buffer& b, size_t at) { PatchBe16(b, at, static_cast<uint32_t>(b.size() - at - 2)); }

// A sub-chunk of floats followed by the envelope index 0.
void PutFloatsSub(Buffer& b, const char* tag, std::initializer_list<float> values) {
  // Three floats and the two-byte index make a content of 14 bytes, one float makes 6.
  const size_t at = OpenSub(b, tag);
  for (float v : values) PutBeFloat(b, v);
  CvQFileLWO2::PutVX(b, 0, false);
  CloseSub(b, at);
}
void PutU2Sub(Buffer& b, const char* tag, std::initializer_list<uint32_t> values) {
  const size_t at = OpenSub(b, tag);
  for (uint32_t v : values) PutBe16(b, v);
  CloseSub(b, at);
}

// A polygon of the walk with what the later steps need of it.
struct Lwo2Polygon {
  // Scene vertices, not copies: their point numbers are looked up later through PointOf, so the
  // records are used only inside the plain-scene callback.
  CvMVertex* mCorners[4];
  // Kept as singles, the precision the file stores, so that the later exact comparisons see the
  // values that are written.
  float mUV[4][2];
  int32_t mCount;
  // Zero-based position in Export's material list, which is also the position of the surface's
  // name in TAGS.
  int32_t mSurface;
};

// Whether a material's texture is written (textures shown and texels there).
// The texture as RGB rows, its first row last.
void SaveTextureImage(const CvMShader* s, const std::string& path) {
  const int w = s->mTexture.mWidth, h = s->mTexture.mHeight;
  const size_t stride = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    // Four bytes per texel, of which the fourth is dropped. The casts come before the
    // multiplication so that a large picture does not overflow int.
    const uint8_t* from = s->mTexture.mPixels + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    // Turns the picture over: with four rows, row 0 lands in row 3 and row 3 in row 0. The rows
    // are packed without padding, as the stride passed to the JPEG writer says.
    uint8_t* to = rows.data() + static_cast<size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      to[3 * x] = from[4 * x];
      to[3 * x + 1] = from[4 * x + 1];
      to[3 * x + 2] = from[4 * x + 2];
    }
  }
  // A picture that cannot be written leaves the model as it is.
  if (!SaveJpegFromDib(path, w, h, rows.data(), stride, 100, 72)) CvDialog::Note("can't write " + path);
}

}  // namespace

// Text, its terminating zero and, if that makes an odd length, one more zero. "abc" takes 4 bytes,
// "ab" also 4, and an empty text 2.
void CvQFileLWO2::PutS0(Buffer& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  if ((text.size() + 1) & 1) out.push_back(0);
}

// Writes two bytes for a small index, otherwise four with 0xFF in the top byte, by which a reader
// tells the forms apart. Index 5 is 00 05, or FF 00 00 05 when wide. The index must fit in 24
// bits, since the top byte is overwritten; Export checks its counts for that.
void CvQFileLWO2::PutVX(Buffer& out, uint32_t index, bool wide) {
  if (wide || index >= kShortIndexLimit) {
    PutBe32(out, index | 0xFF000000u);
  } else {
    PutBe16(out, index);
  }
}

// Turns backslashes into slashes and drops one that directly follows a colon: "C:\a\b.jpg" becomes
// "C:a/b.jpg". The first two characters are copied as they are, so the leading pair of a network
// path stays.
std::string CvQFileLWO2::NeutralPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\' && i >= 2) {
      if (path[i - 1] == ':') continue;
      out.push_back('/');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string CvQFileLWO2::ImagePath(const std::string& modelPath, int n) {
  // The extension starts at the last '.' of the file name, not of a folder.
  const size_t slash = modelPath.find_last_of("/\\");
  const size_t dot = modelPath.rfind('.');
  // A dot before the last separator belongs to a folder: "a.b/model" with n = 0 gives
  // "a.b/model0.jpg", while "a/model.lwo" gives "a/model0.jpg".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string base = hasExtension ? modelPath.substr(0, dot) : modelPath;
  return base + std::to_string(n) + ".jpg";
}

std::string CvQFileLWO2::ClipName(const std::string& modelPath, const std::string& imagePath) {
  const size_t slash = modelPath.find_last_of("/\\");
  if (slash == std::string::npos) return imagePath;
  const std::string folder = modelPath.substr(0, slash + 1);
  // Cuts the folder only when the image lies under the model's own: "d/m.lwo" and "d/m0.jpg" give
  // "m0.jpg", so model and pictures can be moved together. The size test keeps the result from
  // being empty.
  if (imagePath.size() > folder.size() && imagePath.compare(0, folder.size(), folder) == 0) {
    return imagePath.substr(folder.size());
  }
  return imagePath;
}

void CvQFileLWO2::PutClip(Buffer& out, uint32_t clipIndex, const std::string& imagePath) {
  const std::string name = NeutralPath(imagePath);
  PutTag(out, "CLIP");
  // The 10 is the clip index (4), the "STIL" tag (4) and its size field (2). "m0.jpg" takes 8
  // bytes with zero and padding, so the sizes are 18 here and 8 below. S0Length has to agree with
  // what PutS0 appends.
  PutBe32(out, static_cast<uint32_t>(S0Length(name) + 10));
  PutBe32(out, clipIndex);
  PutTag(out, "STIL");
  PutBe16(out, static_cast<uint32_t>(S0Length(name)));
  PutS0(out, name);
}

// Leaves the FORM size at zero. Export does not go through here; it puts the same 12 bytes into
// its own buffer and patches the size there.
void CvQFileLWO2::WriteHeader() {
  Buffer b;
  PutTag(b, "FORM");
  PutBe32(b, 0);
  PutTag(b, "LWO2");
  WriteBytes(b.data(), static_cast<int>(b.size()));
}

void CvQFileLWO2::WriteClip(int clipIndex, const char* imagePath) {
  Buffer b;
  PutClip(b, static_cast<uint32_t>(clipIndex), imagePath != nullptr ? imagePath : "");
  WriteBytes(b.data(), static_cast<int>(b.size()));
}

// Fills one buffer inside the plain-scene callback and hands it to the stream only after the
// callback has returned, so an exception on the way writes nothing of the model. The texture
// pictures are separate files, saved while the buffer fills.
void CvQFileLWO2::Export(CvMDocObj* document) {
  Buffer out;
  const std::string modelPath = !mPath.empty() ? mPath : GetFilePath();
  cvlwo::WithPlainScene(document, [&](const std::vector<CvMMeshObj*>& meshes) {
    PutTag(out, "FORM");
    PutBe32(out, 0);
    PutTag(out, "LWO2");

    std::vector<CvVec3> points;
    // Must run before any use of PointOf, whose numbers serve below as indices into this list. A
    // scale of zero or less counts as 1.
    cvlwo::NumberPoints(document, meshes, mFileScale > 0.0 ? mFileScale : 1.0, &points);

    // The polygons and their surfaces: a surface per distinct material.
    std::vector<Lwo2Polygon> polygons;
    std::vector<CvMShader*> materials;
    std::unordered_map<CvMShader*, int32_t> surfaceOf;
    for (CvMMeshObj* mesh : meshes) {
      cvlwo::ForEachPolygon(mesh, [&](const cvlwo::Polygon& p) {
        CvMShader* material = p.mFace->mShader;
        // The map remembers the answer per material pointer, so the linear search with Equals runs
        // once for each pointer and not for each polygon.
        auto it = surfaceOf.find(material);
        if (it == surfaceOf.end()) {
          int32_t found = -1;
          for (size_t k = 0; k < materials.size() && found < 0; ++k) {
            const CvMShader* other = materials[k];
            // Faces without a material match only each other and are never dereferenced. Materials
            // A, a B equal to A, and none give the surfaces 0, 0 and 1.
            const bool same = material == nullptr || other == nullptr ? material == other
                                                                       : material->Equals(*other, false);
            if (same) found = static_cast<int32_t>(k);
          }
          if (found < 0) {
            found = static_cast<int32_t>(materials.size());
            materials.push_back(material);
          }
          it = surfaceOf.emplace(material, found).first;
        }
        // Zeroed first, so a triangle's fourth corner is null. The arrays hold four corners, which
        // is the most a polygon of the walk may have.
        Lwo2Polygon q{};
        q.mCount = p.mCount;
        q.mSurface = it->second;
        for (int k = 0; k < p.mCount; ++k) {
          q.mCorners[k] = p.mCorners[k];
          q.mUV[k][0] = static_cast<float>(p.mUV[k][0]);
          q.mUV[k][1] = static_cast<float>(p.mUV[k][1]);
        }
        polygons.push_back(q);
      });
    }

    // Tags, then one clip and one image per textured surface.
    const size_t tags = OpenChunk(out, "TAGS");
    for (size_t k = 0; k < materials.size(); ++k) PutS0(out, Numbered("Surface", static_cast<int>(k)));
    CloseChunk(out, tags);
    // Counts textured materials only, -1 marking the others: plain, textured, plain, textured
    // gives -1, 0, -1, 1. Picture and map names use this number; clip indices are one higher.
    std::vector<int> textureNumber(materials.size(), -1);
    int textured = 0;
    for (size_t k = 0; k < materials.size(); ++k) {
      if (!CvQWritesTexture(*this, materials[k])) continue;
      textureNumber[k] = textured;
      const std::string image = ImagePath(modelPath, textured);
      PutClip(out, static_cast<uint32_t>(textured + 1), ClipName(modelPath, image));
      SaveTextureImage(materials[k], image);
      ++textured;
    }

    const bool doubleSided = cvlwo::AskDoubleSided(document);
    // Double-sided output stores each polygon twice, so widths and limits go by the doubled count:
    // 40000 polygons count as 80000.
    const uint64_t written = polygons.size() * (doubleSided ? 2u : 1u);
    // Above the limit every point index is written wide, even a small one; the same goes for
    // polygon indices on the next line.
    const bool widePoints = points.size() > kWideAbove;
    const bool widePolygons = written > kWideAbove;
    // PutVX has 24 bits for an index; a larger one would run into its marker byte and point
    // elsewhere.
    if (points.size() > 0xFFFFFFu || written > 0xFFFFFFu) CvThrowFileClassError(kCvFileClassCoreFailure);

    // Layer.
    PutTag(out, "LAYR");
    // Two 16-bit numbers (4), three floats (12) and the empty name with its padding (2).
    PutBe32(out, 18);
    PutBe16(out, 0);
    PutBe16(out, 0);
    for (int k = 0; k < 3; ++k) PutBeFloat(out, 0.0f);
    PutS0(out, "");

    // Points, x mirrored, and their box.
    PutTag(out, "PNTS");
    PutBe32(out, static_cast<uint32_t>(12 * points.size()));
    // The zeros stand only when there are no points. The first point replaces them, otherwise the
    // box would always reach to the origin. It is taken from the mirrored singles, so it fits the
    // points as written.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < points.size(); ++i) {
      const float c[3] = {static_cast<float>(-points[i].x), static_cast<float>(points[i].y),
                          static_cast<float>(points[i].z)};
      for (int a = 0; a < 3; ++a) {
        PutBeFloat(out, c[a]);
        lo[a] = i == 0 ? c[a] : std::min(lo[a], c[a]);
        hi[a] = i == 0 ? c[a] : std::max(hi[a], c[a]);
      }
    }
    PutTag(out, "BBOX");
    PutBe32(out, 24);
    for (float v : lo) PutBeFloat(out, v);
    for (float v : hi) PutBeFloat(out, v);

    // Polygons: reversed corners; double-sided, the corners as they stand
    // first and the reversed copy after.
    const size_t pols = OpenChunk(out, "POLS");
    PutTag(out, "FACE");
    for (const Lwo2Polygon& p : polygons) {
      auto point = [&](int k) { return static_cast<uint32_t>(cvlwo::PointOf(p.mCorners[k])); };
      if (doubleSided) {
        PutBe16(out, static_cast<uint32_t>(p.mCount));
        for (int k = 0; k < p.mCount; ++k) PutVX(out, point(k), widePoints);
      }
      PutBe16(out, static_cast<uint32_t>(p.mCount));
      // Corner 0 stays in front and the rest run backwards: a quad goes out as 0, 3, 2, 1. This
      // restores the winding that the mirrored x turns over.
      PutVX(out, point(0), widePoints);
      for (int k = p.mCount - 1; k >= 1; --k) PutVX(out, point(k), widePoints);
    }
    CloseChunk(out, pols);

    const size_t ptag = OpenChunk(out, "PTAG");
    PutTag(out, "SURF");
    for (size_t k = 0; k < polygons.size(); ++k) {
      const uint32_t copies = doubleSided ? 2 : 1;
      for (uint32_t c = 0; c < copies; ++c) {
        // Follows the order in which POLS was written: double-sided, polygon 3 is stored as 6 and
        // 7, both with the same surface. Any change to the order there must be made here and in
        // VMAD too.
        PutVX(out, static_cast<uint32_t>(k * copies + c), widePolygons);
        PutBe16(out, static_cast<uint32_t>(polygons[k].mSurface));
      }
    }
    CloseChunk(out, ptag);

    // Texture coordinates per textured surface: a point's coordinates in
    // the map, and per-polygon entries where a corner's differ.
    struct Entry {
      uint32_t point;
      float u, v;
    };
    std::vector<uint8_t> set;
    std::vector<float> uv;
    std::vector<std::pair<size_t, std::vector<Entry>>> perPolygon;
    for (size_t s = 0; s < materials.size(); ++s) {
      const int m = textureNumber[s];
      if (m < 0) continue;
      const std::string name = Numbered("UVTexture", m);
      // Cleared for each surface, because a point on the border of two textured surfaces may have
      // different coordinates in each map.
      set.assign(points.size(), 0);
      uv.assign(points.size() * 2, 0.0f);
      perPolygon.clear();
      for (size_t k = 0; k < polygons.size(); ++k) {
        const Lwo2Polygon& p = polygons[k];
        if (p.mSurface != static_cast<int32_t>(s)) continue;
        std::vector<Entry> entries;
        for (int c = 0; c < p.mCount; ++c) {
          const uint32_t pt = static_cast<uint32_t>(cvlwo::PointOf(p.mCorners[c]));
          const float u = p.mUV[c][0], v = p.mUV[c][1];
          const bool uniform = p.mCorners[c]->HasUniformUV(false);
          // A corner whose vertex has no uniform coordinates gets its own entry in every polygon,
          // even where it equals the map's value.
          bool seam = !uniform;
          // The first corner to reach a point sets its value in the map. If point 7 comes first
          // with (0.25, 0.5) and later with (0.75, 0.5), the map keeps 0.25 and the later polygon
          // gets an entry with 0.75.
          if (!set[pt]) {
            set[pt] = 1;
            uv[2 * pt] = u;
            uv[2 * pt + 1] = v;
          } else if (uv[2 * pt] != u || uv[2 * pt + 1] != v) {
            // Linked copies of one point with their own coordinates.
            seam = true;
          }
          if (seam) entries.push_back({pt, u, v});
        }
        // Stores the position in the polygon list, not the number in the file; that is worked out
        // when the entries are written.
        if (!entries.empty()) perPolygon.emplace_back(k, std::move(entries));
      }
      const size_t vmap = OpenChunk(out, "VMAP");
      PutTag(out, "TXUV");
      PutBe16(out, 2);
      PutS0(out, name);
      for (size_t pt = 0; pt < points.size(); ++pt) {
        // Points this surface does not touch are left out, instead of getting coordinates of zero.
        if (!set[pt]) continue;
        PutVX(out, static_cast<uint32_t>(pt), widePoints);
        PutBeFloat(out, uv[2 * pt]);
        PutBeFloat(out, uv[2 * pt + 1]);
      }
      CloseChunk(out, vmap);
      for (const auto& [k, entries] : perPolygon) {
        const size_t vmad = OpenChunk(out, "VMAD");
        PutTag(out, "TXUV");
        PutBe16(out, 2);
        PutS0(out, name);
        const uint32_t copies = doubleSided ? 2 : 1;
        for (uint32_t c = 0; c < copies; ++c) {
          for (const Entry& e : entries) {
            PutVX(out, e.point, widePoints);
            // Both copies of a double-sided polygon need the entries, each under its own number,
            // or one side would fall back to the map's value.
            PutVX(out, static_cast<uint32_t>(k * copies + c), widePolygons);
            PutBeFloat(out, e.u);
            PutBeFloat(out, e.v);
          }
        }
        CloseChunk(out, vmad);
      }
    }

    // Surface descriptions.
    for (size_t k = 0; k < materials.size(); ++k) {
      const CvMShader* s = materials[k];
      const double grey = CvQFileLWO::kDefaultGrey;
      const CvVec3 colour = s != nullptr ? s->mDiffuse : CvVec3{grey, grey, grey};
      const double opacity = s != nullptr ? s->mOpacity : 1.0;
      const size_t surf = OpenChunk(out, "SURF");
      PutS0(out, Numbered("Surface", static_cast<int>(k)));
      PutS0(out, "");
      PutFloatsSub(out, "COLR",
                   {static_cast<float>(colour.x), static_cast<float>(colour.y), static_cast<float>(colour.z)});
      PutFloatsSub(out, "DIFF", {1.0f});
      const int t = textureNumber[k];
      if (t >= 0) PutFloatsSub(out, "SPEC", {0.0f});
      // Transparency is the complement of opacity: 0.75 is written as 0.25. Opaque surfaces get no
      // such entry.
      if (opacity < 1.0) PutFloatsSub(out, "TRAN", {static_cast<float>(1.0 - opacity)});
      if (t >= 0) {
        const std::string map = Numbered("UVTexture", t);
        // The block holds the sub-chunks up to its CloseSub, so it is closed last and its size
        // covers them all.
        const size_t blok = OpenSub(out, "BLOK");
        const size_t imap = OpenSub(out, "IMAP");
        PutS0(out, "\x80");
        PutTag(out, "CHAN");
        // Size written by hand, since the content is just the four-byte tag that follows.
        PutBe16(out, 4);
        PutTag(out, "COLR");
        const size_t opac = OpenSub(out, "OPAC");
        PutBe16(out, 0);
        PutBeFloat(out, 1.0f);
        PutVX(out, 0, false);
        CloseSub(out, opac);
        PutU2Sub(out, "ENAB", {1});
        PutU2Sub(out, "NEGA", {0});
        CloseSub(out, imap);
        const size_t tmap = OpenSub(out, "TMAP");
        PutFloatsSub(out, "CNTR", {0.0f, 0.0f, 0.0f});
        PutFloatsSub(out, "SIZE", {1.0f, 1.0f, 1.0f});
        PutFloatsSub(out, "ROTA", {0.0f, 0.0f, 0.0f});
        const size_t fall = OpenSub(out, "FALL");
        PutBe16(out, 0);
        for (int a = 0; a < 3; ++a) PutBeFloat(out, 0.0f);
        PutVX(out, 0, false);
        CloseSub(out, fall);
        const size_t oref = OpenSub(out, "OREF");
        PutS0(out, "");
        CloseSub(out, oref);
        PutU2Sub(out, "CSYS", {0});
        CloseSub(out, tmap);
        PutU2Sub(out, "PROJ", {5});
        PutU2Sub(out, "AXIS", {2});
        const size_t imag = OpenSub(out, "IMAG");
        // Has to be the index given to PutClip for this texture, which counts from 1.
        PutVX(out, static_cast<uint32_t>(t + 1), false);
        CloseSub(out, imag);
        PutU2Sub(out, "WRAP", {1, 1});
        PutFloatsSub(out, "WRPW", {1.0f});
        PutFloatsSub(out, "WRPH", {1.0f});
        const size_t vmap = OpenSub(out, "VMAP");
        // Ties the block to its coordinates by name, so it must be spelled exactly as in the VMAP
        // chunk above.
        PutS0(out, map);
        CloseSub(out, vmap);
        const size_t aast = OpenSub(out, "AAST");
        PutBe16(out, 1);
        PutBeFloat(out, 1.0f);
        CloseSub(out, aast);
        PutU2Sub(out, "PIXB", {1});
        CloseSub(out, blok);
      }
      CloseChunk(out, surf);
    }
    // The FORM size covers all but the first 8 bytes, so it is patched once nothing more is
    // appended: 1000 bytes in all give 992.
    PatchBe32(out, 4, static_cast<uint32_t>(out.size() - 8));
  });
  // The scene is back as it was; the model is written in one go.
  constexpr size_t kPiece = size_t{1} << 30;
  // WriteBytes takes its length as an int, so a buffer beyond that range goes out in pieces of 1
  // GiB: 2.5 GiB make two full pieces and a half one.
  for (size_t at = 0; at < out.size(); at += kPiece) {
    const size_t n = std::min(out.size() - at, kPiece);
    WriteBytes(out.data() + at, static_cast<int>(n));
  }
}
