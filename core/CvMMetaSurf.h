// CvMMetaSurf: the subdivision-surface cache of one mesh.
//
// The mesh makes it with itself as owner and deletes it with itself; the
// scene empties it after every commit. The surface itself (built on demand
// and drawn in place of the polygons in surface mode) comes with the
// subdivision code; until then the cache never holds anything.
#pragma once

class CvMMeshObj;

class CvMMetaSurf {
 public:
  explicit CvMMetaSurf(CvMMeshObj* owner) : mOwner(owner) {}
  CvMMetaSurf(const CvMMetaSurf&) = delete;
  CvMMetaSurf& operator=(const CvMMetaSurf&) = delete;

  // Frees what the cache has built.
  void Destroy() { mBuilt = false; }
  bool IsBuilt() const { return mBuilt; }

  CvMMeshObj* mOwner;

 private:
  bool mBuilt = false;
};
