// Writes the material library the program ships with, a folder of a few
// files made here and nothing else: simple models, the human figure of the
// body template with its rest pose, and two pictures drawn pixel by pixel.
// Run at build time: make_library OUT_FOLDER HUMAN_TEMPLATE.
//
//   Models/box.qzt, ball.qzt, cone.qzt   one mesh each, plain documents
//   Figures/figure.qzt                   the body template (bones bound)
//   Poses/stand.qzw                      the figure's rest pose, a pose package
//   Pictures/checker.png, bricks.png     64 x 64 textures
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMShader.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"
#include "formats/CvQPictureSave.h"
#include "mesh/CvMMeshObj.h"
#include "res/PlainDocument.h"
#include "scene/CvMDocObj.h"

namespace fs = std::filesystem;

namespace {


bool Fail(const std::string& what) {
  std::fprintf(stderr, "make_library: %s\n", what.c_str());
  return false;
}

bool WriteDocument(CvMDocObj& doc, const fs::path& path) { return res::WritePlainDocument(doc, path, "make_library"); }

// A model of one mesh that `make` shapes, in the colour given.
bool WriteModel(const fs::path& path, const std::function<void(CvMMeshObj&)>& make, CvVec3 colour) {
  CvMDocObj doc;
  auto* mesh = new CvMMeshObj();
  make(*mesh);
  if (CvMShader* material = mesh->CurrentMaterial(0)) material->mDiffuse = {colour.x, colour.y, colour.z};
  for (CvMVertex* v : *mesh->GetVertexList()) v->UpdateNormal();
  mesh->InvalidateGeometry();
  mesh->EndEdit(false);
  if (CvFailed() || !doc.AddChild(mesh)) return Fail(path.string() + ": the model could not be built");
  return WriteDocument(doc, path);
}

// The rest pose of the template's figure as a pose package.
bool WritePose(const fs::path& figure, const fs::path& path) {
  CvMDocObj doc;
  CvStagingFolder work;
  bool written = false;
  try {
    CvQFile in(figure, CvQFile::kModeRead);
    int version = 0;
    in.ReadInt(version);
    in.mVersion = version;
    doc.Read(in);
    in.CloseFile();
    if (CvFailed()) return Fail(figure.string() + " could not be read");
    if (work.Make(path) != 0) return Fail("no work folder");
    {
      CvQFile member(work.Path() / "pose.QZW", CvQFile::kModeCreate | CvQFile::kModeWrite);
      if (doc.ExportBonePose(member, false, -1) != 0) throw 1;
      member.CloseFile();
    }
    uint8_t header[8];
    CvPosePackageBytes(header);
    written = PackFolderToFile(work.Path(), path, header, 0) == kCvPkgOk;
  } catch (...) {
    written = false;
  }
  return written || Fail(path.string() + " could not be written");
}

// A square picture whose pixel (x, y) (y = 0 the bottom row) `colour`
// gives as 0x00BBGGRR.
bool WritePicture(const fs::path& path, const std::function<CvColorRef(int, int)>& colour) {
  constexpr int kSide = 64;
  CvImage picture;
  picture.mWidth = picture.mHeight = kSide;
  picture.mPixels = CvImageAllocPixels(kSide, kSide);
  if (picture.mPixels == nullptr) return Fail("out of memory");
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const CvColorRef c = colour(x, y);
      uint8_t* p = picture.mPixels + 4 * (y * kSide + x);
      p[0] = static_cast<uint8_t>(CvRedOf(c));
      p[1] = static_cast<uint8_t>(CvGreenOf(c));
      p[2] = static_cast<uint8_t>(CvBlueOf(c));
      p[3] = 255;
    }
  }
  return CvSavePictureFile(path, picture) == 0 || Fail(path.string() + " could not be written");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_library OUT_FOLDER HUMAN_TEMPLATE\n");
    return 2;
  }
  CvMBoneObjInstall();
  const fs::path root(argv[1]);
  const fs::path figure(argv[2]);
  std::error_code ec;
  fs::remove_all(root, ec);
  for (const char* sub : {"Models", "Figures", "Poses", "Pictures"}) {
    fs::create_directories(root / sub, ec);
    if (ec) return Fail("cannot make " + (root / sub).string()), 1;
  }
  bool ok = WriteModel(root / "Models" / "box.qzt", [](CvMMeshObj& m) { m.MakeBox({-1, 0, -1}, {1, 2, 1}, false); },
                       {0.8, 0.55, 0.3});
  ok = ok && WriteModel(root / "Models" / "ball.qzt",
                        [](CvMMeshObj& m) { m.MakeSphere({-1, 0, -1}, {1, 2, 1}, false, 16); }, {0.3, 0.5, 0.85});
  ok = ok && WriteModel(root / "Models" / "cone.qzt",
                        [](CvMMeshObj& m) { m.MakeCone({-1, 0, -1}, {1, 2, 1}, false, 16); }, {0.4, 0.75, 0.35});
  fs::copy_file(figure, root / "Figures" / "figure.qzt", fs::copy_options::overwrite_existing, ec);
  ok = ok && (!ec || Fail("cannot copy " + figure.string()));
  ok = ok && WritePose(figure, root / "Poses" / "stand.qzw");
  // A grey and white checker of 8-pixel squares.
  ok = ok && WritePicture(root / "Pictures" / "checker.png", [](int x, int y) {
         return ((x / 8 + y / 8) % 2 == 0) ? CvRgb(235, 235, 235) : CvRgb(90, 90, 96);
       });
  // Red bricks of 16 x 8 pixels in grey mortar, every other row shifted.
  ok = ok && WritePicture(root / "Pictures" / "bricks.png", [](int x, int y) {
         const int shifted = (y / 8) % 2 == 0 ? x : x + 8;
         const bool mortar = y % 8 == 0 || shifted % 16 == 0;
         return mortar ? CvRgb(200, 196, 188) : CvRgb(168, 64 + (x * 7 + y * 3) % 24, 48);
       });
  if (!ok) {
    fs::remove_all(root, ec);
    return 1;
  }
  return 0;
}
