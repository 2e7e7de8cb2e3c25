// Shared pieces of the animation tests: a scene that records what keys ask
// of it, byte helpers for crafted records, and a temporary folder for
// streams.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "anim/CvMAnim.h"
#include "anim/CvMPose.h"
#include "core/CvCamera.h"
#include "core/CvGlobals.h"
#include "core/CvQFile.h"
#include "support/TempFolder.h"

namespace animtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Stand-ins for scene objects: only their addresses matter here.
struct FakeObject {
  CvMatrix transform{};
  int flags = 0;
};

// A scene of a few top-level children that records every service call.
class FakeScene : public CvAnimScene {
 public:
  std::vector<FakeObject> objects = std::vector<FakeObject>(3);
  int selected = -1;  // index of the first selected top-level object
  std::vector<std::string> calls;
  CvCamera followed;  // the camera the camera object last followed
  // Morph libraries: name -> (target, rate) pairs.
  std::vector<std::pair<std::string, double>> morphs;
  std::string lastLibrary;
  std::vector<std::pair<std::string, double>> lastRates;
  bool dropTarget = false;  // FindMorphRate answers false for the last target

  CvMObject* Obj(int i) { return reinterpret_cast<CvMObject*>(&objects[i]); }
  FakeObject* Of(CvMObject* o) { return reinterpret_cast<FakeObject*>(o); }

  int GetTopChildCount() override { return static_cast<int>(objects.size()); }
  CvMObject* GetTopChild(int index) override { return Obj(index); }
  int FindTopChild(const CvMObject* object) override {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (reinterpret_cast<const CvMObject*>(&objects[i]) == object) return static_cast<int>(i);
    }
    return static_cast<int>(objects.size());
  }
  CvMObject* FirstSelectedTopObject() override { return selected >= 0 ? Obj(selected) : nullptr; }
  void GetObjectTransform(CvMObject* o, CvMatrix* out) override { *out = Of(o)->transform; }
  void SetObjectTransform(CvMObject* o, const CvMatrix& m) override {
    calls.push_back("SetObjectTransform");
    Of(o)->transform = m;
  }
  int GetObjectFlags(CvMObject* o) override { return Of(o)->flags; }
  void CurrentObjectFromCamera(const CvCamera& camera) override {
    calls.push_back("CurrentObjectFromCamera");
    followed = camera;
  }
  bool ListLibraryMorphs(const char* library, CvArray<CvMorphName>& out) override {
    calls.push_back(std::string("ListLibraryMorphs ") + library);
    for (auto& m : morphs) {
      CvMorphName n;
      CvCopyName256(n.mName, m.first.c_str());
      out.Add(n);
    }
    return true;
  }
  bool FindMorphRate(const char*, const char* name, double* rate) override {
    for (size_t i = 0; i < morphs.size(); ++i) {
      if (morphs[i].first == name) {
        if (dropTarget && i + 1 == morphs.size()) return false;
        *rate = morphs[i].second;
        return true;
      }
    }
    return false;
  }
  void SetMorphRates(const char* library, int count, const char* const* names, const double* rates) override {
    calls.push_back("SetMorphRates");
    lastLibrary = library;
    lastRates.clear();
    for (int i = 0; i < count; ++i) lastRates.emplace_back(names[i], rates[i]);
  }
  void ResetMorphLibrary(const char* library) override {
    calls.push_back("ResetMorphLibrary");
    lastLibrary = library;
  }
};

// A temporary folder for streams, removed with the fixture.
class TempDir {
 public:
  testsupport::TempFolder folder{"animtest"};
  const fs::path dir = folder.Path();

  // Runs `write` on a fresh stream and answers the bytes it wrote.
  Bytes Capture(const std::function<void(CvQFile&)>& write) {
    fs::path p = dir / "out.bin";
    {
      CvQFile out(p, CvQFile::kModeCreate | CvQFile::kModeWrite);
      write(out);
      out.CloseFile();
    }
    return Load(p);
  }
  fs::path Store(const Bytes& b) { return folder.Write("in.bin", b); }
  static Bytes Load(const fs::path& p) { return testsupport::ReadBytes(p); }
};

inline uint32_t IntAt(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline void PutInt(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}
inline void AddInt(Bytes& b, int32_t v) {
  b.resize(b.size() + 4);
  PutInt(b, b.size() - 4, static_cast<uint32_t>(v));
}
inline void AddDouble(Bytes& b, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
inline double DoubleAt(const Bytes& b, size_t at) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | b[at + i];
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
inline void AddName(Bytes& b, const std::string& name) {
  size_t at = b.size();
  b.resize(at + 256, 0);
  std::memcpy(b.data() + at, name.data(), std::min<size_t>(name.size(), 256));
}

// A pose of n bones with distinct values and the given signature head.
inline void FillPose(CvMPose& pose, int n, double base) {
  pose.Clear();
  pose.GetSignature()[0] = n;
  for (int i = 0; i < n; ++i) {
    CvMPoseBone b{};
    b.mHead = CvVec3{base + i, base + 2 * i, base + 3 * i};
    b.mTail = CvVec3{base + i + 1, base, -base};
    b.mAngles[0] = 0.01 * (i + 1) * base;
    b.mAngles[1] = 0.0;
    b.mAngles[2] = 0.0;
    pose.GetBoneList().Add(b);
  }
}

}  // namespace animtest
