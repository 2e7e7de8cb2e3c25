// CvMMetaSurf: the subdivision-surface cache of one mesh.
//
// The mesh makes it with itself as owner and deletes it with itself; the
// scene empties it after every commit and rebuilds it before drawing a mesh
// in surface mode. Build loads the mesh (the cage) as level 0 and runs
// Catmull-Clark levels with full and semi-sharp creases; a symmetric
// half-model is subdivided as if its mirror half across x = 0 were there.
//
// Every level lives in arrays sized before the level is filled, so records
// point at each other directly and never move while a level is computed.
//
// Around a vertex W the next edge after e is e.mNext0 when W is e.mV0, else
// e.mNext1; seen from the side the normals point to it turns clockwise, and
// e and the next edge around W bound one face (or a gap at an open border).
// A face lies on the A side of its edge when its corners run mV0 then mV1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CvArray.h"
#include "core/CvMUtils.h"

class CvMMeshObj;
class CvMVertex;
class CvMLine;
class CvMFace;
class CvMShader;
class CvObjectView;
struct CvDrawContext;

struct CvMSurfEdge;
struct CvMSurfFace;

// Surface vertex.
struct CvMSurfItem {
  CvVec3 mPos;
  // A level below the current one links its records to their points one
  // level down; only the current level is written back into the mesh. The
  // two links share their storage.
  union {
    CvMSurfItem* mChild;     // its vertex point one level down
    CvMVertex* mMeshVertex;  // the mesh vertex made for it by the write-back
  };
  CvMSurfEdge* mEdge;  // one edge ending here, or none
  double mSharpness;       // above 0: treated as a corner
  uint16_t mFlags;         // bit 0 centre-plane border; bit 1 outline scratch

  CvMSurfEdge* NextEdge(const CvMSurfEdge* e) const;
  CvMSurfEdge* PrevEdge(const CvMSurfEdge* e) const;
  // The smoothing normal at this corner of a face between the face's edge
  // leaving it (`out`) and the one arriving at it (`in`).
  CvVec3 CornerNormal(const CvMSurfEdge* out, const CvMSurfEdge* in) const;
};

struct CvMSurfEdge {
  CvMSurfItem* mV0;
  CvMSurfItem* mV1;
  CvMSurfEdge* mNext0;  // next around mV0
  CvMSurfEdge* mNext1;  // next around mV1
  union {  // as for CvMSurfItem
    CvMSurfItem* mChild;  // its edge point one level down
    CvMLine* mMeshLine;   // the mesh line made for it by the write-back
  };
  double mSharpness;
  CvMSurfFace* mFaceA;
  CvMSurfFace* mFaceB;
  uint8_t mColour[3];
  uint8_t mWidth;
  uint8_t mDisplayKind;  // 0 ordinary, 1 sharp, 2 hidden, 3 open border
  uint8_t mCentreKind;   // 0 off the plane, 1 both faces, 2 A face only, 3 B face only

  CvMSurfItem* OtherEnd(const CvMSurfItem* v) const { return v == mV0 ? mV1 : mV0; }
  // The face after this edge around `v` (the face it bounds with the next
  // edge around `v`).
  CvMSurfFace* FaceAfter(const CvMSurfItem* v) const { return v == mV1 ? mFaceA : mFaceB; }
};

// Four (u, v) pairs in corner order.
struct CvMSurfTex {
  double mUV[4][2];
};

struct CvMSurfFace {
  CvMShader* mMaterial;
  CvMSurfEdge* mEdge;  // edge 0
  CvMSurfTex* mTexCoords;
  float mNormal1[3];  // triangle (0, 1, 2)
  float mNormal2[3];  // triangle (0, 2, 3)
  uint16_t mFlags;    // bit 0 B side of mEdge; bits 1-3 outline scratch
  uint8_t mCount;     // 3 (level 0 only) or 4

  // Corners and edges in face order (edge i joins corner i and i + 1); the
  // answer is the corner count. A triangle repeats corner 0 as corner 3.
  int Corners(CvMSurfItem* corners[4], CvMSurfEdge* edges[4]) const;
};

// The mesh element a surface element descends from; exactly one is set.
struct CvMSurfOrigin {
  CvMVertex* mVertex;
  CvMLine* mLine;
  CvMFace* mFace;
};

// The records of one level.
struct CvMSurfLevel {
  CvMSurfItem* mVertices = nullptr;
  CvMSurfEdge* mEdges = nullptr;
  CvMSurfFace* mFaces = nullptr;
  CvMSurfTex* mTex = nullptr;
  CvMSurfOrigin* mVertexOrigins = nullptr;
  CvMSurfOrigin* mEdgeOrigins = nullptr;
  CvMSurfOrigin* mFaceOrigins = nullptr;
  int mVertexCount = 0, mEdgeCount = 0, mFaceCount = 0, mTexCount = 0;
  int mVertexCap = 0, mEdgeCap = 0, mFaceCap = 0, mTexCap = 0;
  // The bytes of each array above (vertices, edges, faces, tex, and the
  // three origins) taken from the huge-page store; 0 for a small array.
  size_t mHeld[7] = {};

  // False (nothing held) when the storage cannot be had.
  bool Allocate(int vertices, int edges, int faces, int tex, bool origins);
  void Free();
  bool Empty() const { return mVertices == nullptr; }
};

class CvMMetaSurf {
 public:
  explicit CvMMetaSurf(CvMMeshObj* owner);
  virtual ~CvMMetaSurf();
  CvMMetaSurf(const CvMMetaSurf&) = delete;
  CvMMetaSurf& operator=(const CvMMetaSurf&) = delete;

  // Rebuilds the surface from the owner with `levels` levels (clamped to
  // 0..4), with the cage's texture coordinates when `textured` (a view's
  // drawing passes its texture mode, the model's own builds true). A
  // failure leaves the error state set and nothing built.
  void Build(int levels, bool allSmooth, bool textured);
  // Brings a built surface up to date with the owner. When it was built
  // with the same levels and smoothing and the cage differs from its level
  // 0 in vertex positions alone (a drag), only the points whose support
  // holds a moved vertex are computed again, level by level, and only the
  // normals of the last level's faces around them; the result equals a
  // whole rebuild. Anything else (a new or lost element, a crease, a
  // level or smoothing change, origin tracking, texture coordinates gained
  // or lost by `textured`) rebuilds whole. Answers true when the partial
  // road was taken.
  bool Update(int levels, bool allSmooth, bool textured);
  // Frees every level.
  void Release();
  void Destroy() { Release(); }
  bool IsBuilt() const { return !mCurrent.Empty(); }
  void SetTrackOrigins(bool on) { mTrackOrigins = on ? 1 : 0; }
  // The `textured` of the last Build or Update: whether the surface
  // carries the cage's texture coordinates.
  bool Textured() const { return mTextured != 0; }
  int EdgeIndex(const CvMSurfEdge* e) const { return static_cast<int>(e - mCurrent.mEdges); }

  // Full corners and full creases of the cage.
  bool IsCornerVertex(CvMVertex* v) const;
  bool IsCreaseLine(CvMLine* l) const;
  double VertexSharpness(CvMVertex* v) const;
  double LineSharpness(CvMLine* l) const;

  // ---- output (drawing list, write-back, drawing)
  void BuildDrawList();
  void WriteToMesh();
  void WriteVertices();
  void WriteLines();
  void WriteFaces();
  void ReplaceOldElements();
  void Draw(CvObjectView* view, const CvDrawContext& context, bool unlit);
  void DrawWithContours(CvObjectView* view, const CvDrawContext& context);
  void DrawContours(CvObjectView* view, const CvDrawContext& context);
  void DrawLines(CvObjectView* view, const CvVec3& eye, const CvVec3& target);

  const CvMSurfLevel& Current() const { return mCurrent; }
  int SegmentScale() const { return mSegmentScale; }
  // The number of levels built (the current level's number).
  int Levels() const { return mLevels; }

  double mCreaseSharpness = 3.01;
  CvMMeshObj* mOwner;
  uint8_t mTrackOrigins = 0;
  uint8_t mAllSmooth = 0;
  int mSegmentScale = 1;

 private:
  // Loads the cage into `c`; false (nothing reported) when the storage
  // cannot be had.
  bool LoadLevel0(CvMSurfLevel& c, bool textured);
  // One level down; the last level of a build also gets what the drawing
  // list would give it (face normals and the faces on each edge side).
  bool Subdivide(bool last);
  // Level `i` of the built surface (the current level at i == mLevels).
  CvMSurfLevel& LevelAt(int i) { return i == mLevels ? mCurrent : mKept[i]; }
  // Computes again what depends on the level-`k` vertices in `moved`
  // (indexes) and leaves in `next` the level k + 1 vertices that moved.
  void UpdateLevel(int k, const std::vector<int>& moved, std::vector<int>& next);
  void UpdateNormals(const std::vector<int>& moved);
  // A fresh stamp for the scratch marks of `vertices`, `edges` and `faces`
  // records.
  uint32_t NextStamp(int vertices, int edges, int faces);
  void VertexPass();
  void EdgePass();
  void FacePass(bool last);
  void Remap();

  static constexpr int kMaxLevels = 4;
  CvMSurfLevel mCurrent;
  CvMSurfLevel mPrevious;
  // Levels 0 .. mLevels - 1 of a display build, kept for partial updates
  // (a build with origin tracking keeps none).
  CvMSurfLevel mKept[kMaxLevels];
  int mLevels = 0;
  int mKeptCount = 0;
  uint8_t mTextured = 1;
  // The cage loaded again by Update, compared with level 0.
  CvMSurfLevel mScratch;
  // Scratch marks of Update: a record is marked when it holds the stamp.
  std::vector<uint32_t> mVertexStamp, mEdgeStamp, mFaceStamp;
  uint32_t mStamp = 0;
  // Old element heads remembered by the write-back.
  CvMVertex* mOldVertexHead = nullptr;
  CvMLine* mOldLineHead = nullptr;
  CvMFace* mOldFaceHead = nullptr;
};

// One surface face drawn as `type` (0, 1 per-corner normals; 2, 3 one face
// normal; 4, 5 one face normal, untextured; 10, 11 manga tones; odd types
// below 10 negate the normals).
void DrawSurfaceItem(CvObjectView* view, CvMSurfFace* face, CvMShader* material, CvMShader** current, int type,
                     const CvVec3& eye, CvMShader* base);
// One queued transparent surface face of the scene's sorted pass.
void DrawObjectSurface(CvObjectView* view, CvMSurfFace* face, CvMShader** current, bool mirrored, const CvVec3& eye);
void DrawSurfaceOfObject(CvObjectView* view, CvMSurfFace* face, CvMShader** current, bool mirrored,
                         const CvVec3& eye);
// A mesh's subdivision surface in surface mode, built or brought up to date
// first: its faces (plain or in manga tones), its lines, its contour faces.
void CvMDrawSurfaceFaces(CvMMeshObj* mesh, CvObjectView* view, const CvDrawContext& context, bool tones);
void CvMDrawSurfaceLines(CvMMeshObj* mesh, CvObjectView* view, const CvDrawContext& context);
void CvMDrawSurfaceContours(CvMMeshObj* mesh, CvObjectView* view, const CvDrawContext& context);
