// CvQFileCWS: the document's meshes as one home-design scene file (".cws",
// file kind 101), written through the scene script of CvQHomeScene.h.
//
// Every distinct material (CvMShader::Equals, colours included) becomes a
// colour entry, or, when it holds a texture, a 24-bit BMP file beside the
// output ("<path without ending><n>.bmp", n counting the textured
// materials) with a texture entry naming it. Every polygon corner becomes
// its own vertex; the polygons of each material go into meshes of fewer
// than about 4000 vertices under one root part.
//
// Axes: a vertex is (-x, z, y) of the world position times the scale; a
// normal is (-x, z, y) of the corner's normal turned like the object. A
// texture coordinate keeps u and takes span - v, where span is the whole
// part of the v range over all corners.
//
// A positive export scale writes the binary form, zero or a negative one
// the text form; the scale's size is used either way.
//
// The script goes into a unique temporary file in the output's folder and
// is then copied into the output. When the script cannot be written, its
// error chain goes to "ScriptErr.log" beside the output and the export
// fails: the previous output stays as it was.
#pragma once

#include <filesystem>
#include <string>

#include "core/CvQFile.h"

class CvMDocObj;

class CvQFileCWS : public CvQFile {
 public:
  CvQFileCWS(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}

  // Writes the file; the document is as it was afterwards. Throws
  // CvFileError: -108 when the meshes cannot be collected or memory runs
  // out, kCvFileIOError when the script cannot be written.
  void Export(CvMDocObj* document) override;

  // The texture file of the n-th textured material: the output's path cut
  // before the ending of its name, then n and ".bmp".
  std::filesystem::path TextureFilePath(int n) const;

 private:
  void ExportInEdit(CvMDocObj* document);
  std::string OwnPath() const { return mPath.empty() ? GetFilePath() : mPath; }
};

// The corners a file mesh may reach before it is emitted.
inline constexpr int kCvHomeMeshCorners = 4000;
