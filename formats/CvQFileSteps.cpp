/*
 * Holds the steps shared by format readers and writers that are too long for the header: formatted
 * text output, and the end of an import, where AskImportSettings gets the choices that
 * AddImportedMesh then applies.
 */
#include "formats/CvQFileSteps.h"

#include <cmath>
#include <cstdio>

#include "core/CvDialog.h"
#include "formats/CvQFileWeld.h"

namespace cvfilesteps {

void WriteFormattedV(CvQFile* file, const char* format, va_list args) {
  char text[1200];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n <= 0) return;
  // vsnprintf returns the length the whole text would have had, so a text of 1500 bytes is cut to
  // the 1199 that are in the buffer.
  file->WriteBytes(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}

void WriteFormatted(CvQFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormattedV(file, format, args);
  va_end(args);
}

ImportChoice AskImportSettings(CvMDocObj* document, const CvBox& box, bool fixed, int mode, bool halfGrid) {
  double gridSize = 0.0;
  int divisions = 1;
  document->GetGridSettings(nullptr, &gridSize, &divisions, nullptr, nullptr, nullptr);
  double extent[3] = {0.0, 0.0, 0.0};
  if (!box.mEmpty) {
    extent[0] = box.mMax.x - box.mMin.x;
    extent[1] = box.mMax.y - box.mMin.y;
    extent[2] = box.mMax.z - box.mMin.z;
  }
  ImportChoice choice;
  choice.mode = mode;
  if (halfGrid) {
    choice.scale = gridSize * 0.5;
    // Written as a negated test so that a NaN falls back to 1 too.
    if (!(choice.scale > 0.0) || !std::isfinite(choice.scale)) choice.scale = 1.0;
  }
  // The dialog works on a copy, so values changed before a cancel are lost.
  ImportChoice asked = choice;
  const double interval = divisions > 0 ? gridSize / divisions : gridSize;
  if (CvDialog::AskImportSettings(gridSize, interval, extent, fixed, &asked.angle, nullptr, &asked.mode, &asked.scale)) {
    choice = asked;
  }
  ThrowIfFailed();
  return choice;
}

void AddImportedMesh(CvMDocObj* document, CvMMeshObj* mesh, const ImportChoice& choice) {
  CvQScaleImportedVertices(mesh, choice.scale);
  // Degrees to radians: 30 becomes about 0.5236.
  mesh->SetSharpByAngle(choice.angle * 0.017453292519943278);
  ThrowIfFailed();
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  mesh->SetTransform(identity);
  if (!document->AddChild(mesh)) Fail();
  ThrowIfFailed();
}

}  // namespace cvfilesteps
