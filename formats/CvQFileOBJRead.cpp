// The Wavefront OBJ reader: lines read as the stream's ReadLine gives them
// (through a large buffer, slices of a large file on a few threads), the
// "v", "vt" and "f" parsers, and the mesh built with welded edges inside a
// new group.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvHugeMem.h"
#include "core/CvImage.h"
#include "core/CvMGroupObj.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileSteps.h"
#include "formats/CvQFileOBJ.h"
#include "formats/CvQFileWeld.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using cvfilesteps::Damaged;
using cvfilesteps::Fail;
using cvfilesteps::HideProgress;
using cvfilesteps::NewImportObject;
using cvfilesteps::ShowProgress;
using cvfilesteps::ThrowIfFailed;

// A line that refuses the file, met by a line parser on any thread: the
// reader turns it into the damaged-file error on its own thread.
struct DamagedLine {};

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One "%lf": blanks skipped, an optional sign, a decimal number (or inf,
// nan). False when no number is there. A number that is not finite
// refuses the file.
bool ScanReal(const char*& p, double* out) {
  while (IsSpace(*p)) ++p;
  const char* s = p;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    ++s;
  }
  if (*s == '+' || *s == '-') return false;
  double v = 0.0;
  const char* end = s + std::strlen(s);
  const auto r = std::from_chars(s, end, v);
  if (r.ec == std::errc::invalid_argument) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large: not finite as a double. Too small: it reads as zero.
    double probe = std::strtod(s, nullptr);
    if (!std::isfinite(probe) || std::fabs(probe) >= 1.0) throw DamagedLine{};
    v = 0.0;
  }
  if (!std::isfinite(v)) throw DamagedLine{};
  *out = negative ? -v : v;
  p = r.ptr;
  return true;
}

// atoi over the characters [s, s + n): blanks, a sign, digits; clamped to
// the int range.
int AtoiOf(const char* s, int n) {
  int i = 0;
  while (i < n && IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v < (1ll << 40)) v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The lines of the bytes [from, to) of the file, read from their positions
// through one buffer (so threads may each read a stretch of their own):
// leading blanks, tabs and line feeds skipped, a line ends at CR or LF and
// is read whole. A NUL byte ends the text (no text file holds one): what
// follows it is not read, so a file of zeros ends at its first byte however
// large it is. A line longer than kMaxLine refuses the file as damaged.
class LineReader {
 public:
  static constexpr size_t kMaxLine = 1 << 20;

  // The buffer holds the whole of a small stretch and 64 KiB of a larger
  // one (few fresh heap pages for each reading thread, and what is read
  // stays in the core's cache); it is never cleared (each refill
  // overwrites what it reads).
  LineReader(CvQFile* file, int64_t from, int64_t to)
      : mFile(file),
        mLength(to),
        mPos(from),
        mBufferStart(from),
        mCapacity(static_cast<int>(std::clamp<int64_t>(to - from, 1, kChunk))),
        mBuffer(new char[static_cast<size_t>(mCapacity)]) {}

  // The next line into `line` (without its end); false at the end of the
  // file.
  bool Next(std::string& line) {
    for (;;) {
      if (mTextEnded || (mPos >= mBufferStart + mBufferFill && !Refill())) return false;
      const char c = mBuffer[static_cast<size_t>(mPos - mBufferStart)];
      if (c == '\0') {
        mTextEnded = true;
        return false;
      }
      if (c != ' ' && c != '\t' && c != '\n') break;
      ++mPos;
    }
    line.clear();
    for (;;) {
      const char* begin = mBuffer.get() + (mPos - mBufferStart);
      const char* end = mBuffer.get() + mBufferFill;
      const char* p = begin;
      while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
      if (line.size() + static_cast<size_t>(p - begin) > kMaxLine) throw DamagedLine{};
      line.append(begin, static_cast<size_t>(p - begin));
      mPos += p - begin;
      if (p < end) {
        mTextEnded = *p == '\0';
        ++mPos;  // the line's end
        return true;
      }
      if (!Refill()) return true;  // the file ends with the line
    }
  }
  int64_t Position() const { return mPos; }
  // Whether the text ended before the stretch did: at a NUL byte, or where
  // a file that shrank while it was read ends.
  bool TextEnded() const { return mTextEnded; }

 private:
  static constexpr int kChunk = 64 << 10;

  // The bytes after the buffer's (the stretch is read from its start, one
  // buffer after the other); false at the end of the stretch.
  bool Refill() {
    mBufferStart = mPos;
    mBufferFill = 0;
    if (mPos >= mLength) return false;
    while (mBufferFill < mCapacity && mBufferStart + mBufferFill < mLength) {
      const int want = static_cast<int>(std::min<int64_t>(mCapacity - mBufferFill, mLength - mBufferStart - mBufferFill));
      const int n = mFile->ReadRawAt(mBufferStart + mBufferFill, mBuffer.get() + mBufferFill, want);
      if (n <= 0) {
        // A file that shrank while it was read ends where its bytes end.
        mLength = mBufferStart + mBufferFill;
        mTextEnded = true;
        break;
      }
      mBufferFill += n;
    }
    return mBufferFill > 0;
  }

  CvQFile* mFile;
  int64_t mLength;
  int64_t mPos = 0;
  int64_t mBufferStart = 0;
  int64_t mBufferFill = 0;
  bool mTextEnded = false;  // a NUL byte was met
  int mCapacity;
  std::unique_ptr<char[]> mBuffer;
};

using FaceRecord = CvQFileOBJ::FaceRecord;
using FaceRun = CvQFileOBJ::FaceRun;
constexpr int32_t kAbsent = CvQFileOBJ::kAbsent;

// Face records are kept in runs of at most one huge page each: a run that
// is full is closed and the next one starts, so no record is ever copied
// and no run leaves a larger block half used.
constexpr size_t kRunRecords = (kCvHugePage - CvHugeAllocator<FaceRecord>::kHead) / sizeof(FaceRecord);
// The points of one huge page, where the points of a slice of a large file
// start: growing through the heap first would fault in and copy fresh
// small pages on every reading thread.
constexpr size_t kPagePoints = (kCvHugePage - CvHugeAllocator<CvVec3>::kHead) / sizeof(CvVec3);

// The records of a run of the file's lines, as the "v", "vt" and "f" parsers
// make them. Numbers counted back from the end need the "v" and "vt" lines
// before the run; a run whose bases are not known stops at the first such
// number (`stopped`), to be read again where they are.
struct LineRecords {
  std::vector<CvVec3, CvHugeAllocator<CvVec3>> vertices;
  std::vector<double> tex;  // u, v pairs
  // The face records being added to, after those of faceRuns.
  FaceRun faces;
  // The full runs of these records and those of the records joined to
  // them, in file order (Append).
  std::vector<FaceRun> faceRuns;
  // The corners of the face line being read (vertex and texture numbers).
  std::vector<int32_t> cornerV, cornerT;
  bool basesKnown = true;
  int64_t vertexBase = 0, texBase = 0;
  bool stopped = false;
  // A slice of a large file: its points and face records start in a whole
  // huge page each rather than growing through the heap.
  bool large = false;

  // One line (NUL-terminated); false when the run stops there.
  bool Take(const char* line) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    if (line[0] == 'v' && isBlank(line[1])) {
      Vertex(line);
    } else if (line[0] == 'v' && line[1] == 't' && isBlank(line[2])) {
      TexCoord(line);
    } else if (line[0] == 'f' && isBlank(line[1])) {
      return Face(line);
    }
    return true;
  }

  void Vertex(const char* line) {
    double xyz[3] = {0.0, 0.0, 0.0};
    const char* p = line + 2;
    for (double& c : xyz) {
      if (!ScanReal(p, &c)) break;
    }
    if (large && vertices.capacity() < kPagePoints) vertices.reserve(kPagePoints);
    vertices.push_back({xyz[0], xyz[1], xyz[2]});
  }

  void TexCoord(const char* line) {
    double uv[2] = {0.0, 0.0};
    const char* p = line + 3;
    for (double& c : uv) {
      if (!ScanReal(p, &c)) break;
    }
    tex.push_back(uv[0]);
    tex.push_back(uv[1]);
  }

  // Appends the face records of the line, unless the line is left out.
  bool Face(const char* line) {
    // The corners: each field is a vertex number, then optionally "/" and a
    // texture number (may be empty), "/" and a normal number (dropped). The
    // corners end at the first field without a vertex number.
    std::vector<int32_t>& v = cornerV;
    std::vector<int32_t>& t = cornerT;
    v.clear();
    t.clear();
    const char* p = line + 1;
    for (;;) {
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '\0') break;
      const char* field = p;
      while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
      const char* slash = field;
      while (slash < p && *slash != '/') ++slash;
      if (slash == field) break;
      int32_t texture = kAbsent;
      if (slash < p) {
        const char* tEnd = slash + 1;
        while (tEnd < p && *tEnd != '/') ++tEnd;
        if (tEnd > slash + 1) texture = AtoiOf(slash + 1, static_cast<int>(tEnd - slash - 1));
      }
      v.push_back(AtoiOf(field, static_cast<int>(slash - field)));
      t.push_back(texture);
    }
    const size_t n = v.size();
    if (n < 3) return true;
    // Negative numbers count back from the lines read so far.
    const int64_t vertexLines = vertexBase + static_cast<int64_t>(vertices.size());
    const int64_t texLines = texBase + static_cast<int64_t>(tex.size() / 2);
    for (size_t k = 0; k < n; ++k) {
      if ((v[k] < 0 || (t[k] != kAbsent && t[k] < 0)) && !basesKnown) {
        stopped = true;
        return false;
      }
      if (t[k] != kAbsent && t[k] < 0) t[k] = static_cast<int32_t>(std::max<int64_t>(int64_t{t[k]} + texLines + 1, -1));
      if (v[k] < 0) v[k] = static_cast<int32_t>(std::max<int64_t>(int64_t{v[k]} + vertexLines + 1, -1));
    }
    // Corners 0..3 make the first record; every further pair of corners
    // makes a quad with corner 0 and the last corner before it, a single
    // corner left over a triangle.
    auto add = [&](size_t a, size_t b, size_t c, size_t d, bool quad) {
      FaceRecord r;
      const size_t corner[4] = {a, b, c, d};
      for (int k = 0; k < 4; ++k) {
        const bool used = k < 3 || quad;
        r.v[k] = used ? v[corner[k]] : kAbsent;
        r.t[k] = used ? t[corner[k]] : kAbsent;
      }
      if (faces.size() == faces.capacity()) {
        if (faces.size() == kRunRecords) {
          faceRuns.push_back(std::move(faces));
          faces = FaceRun();
          faces.reserve(kRunRecords);
        } else {
          // Doubling on the heap; a run that outgrows it, and the first run
          // of a slice of a large file, takes a whole huge page at once.
          const size_t next = std::clamp<size_t>(2 * faces.size(), 64, kRunRecords);
          faces.reserve(!large && next * sizeof(FaceRecord) < CvHugeAllocator<FaceRecord>::kLeast ? next : kRunRecords);
        }
      }
      faces.push_back(r);
    };
    add(0, 1, 2, n > 3 ? 3 : 0, n > 3);
    for (size_t k = 3; k + 1 < n; k += 2) add(0, k, k + 1, k + 2 < n ? k + 2 : 0, k + 2 < n);
    return true;
  }
};

// Whether c ends a line.
inline bool EndsLine(char c) { return c == '\r' || c == '\n'; }

// Takes the lines of the bytes [from, to) of the file into `records` until
// one stops the run; whether the text ended there (see LineReader).
bool TakeLines(CvQFile* file, int64_t from, int64_t to, LineRecords& records) {
  LineReader reader(file, from, to);
  std::string text;
  while (reader.Next(text)) {
    if (!records.Take(text.c_str())) return false;
  }
  return reader.TextEnded();
}

// The first position from `q` on (0 < q <= length) that follows a line
// end, or `length`. The look stops after a NUL (the text ends there) and
// after a line longer than LineReader allows (the slice before refuses it):
// either way the slice before stops as one pass would, and no slice reads
// on to the end of a file without line ends.
int64_t LineStartFrom(CvQFile* file, int64_t q, int64_t length) {
  char bytes[4096];
  const int64_t last = std::min(length, q + static_cast<int64_t>(LineReader::kMaxLine) + 1);
  while (q < last) {
    const int n = file->ReadRawAt(q - 1, bytes, static_cast<int>(std::min<int64_t>(sizeof bytes, last - q + 1)));
    if (n <= 0) return length;
    for (int i = 0; i < n; ++i, ++q) {
      if (EndsLine(bytes[i]) || bytes[i] == '\0' || q >= last) return q;
    }
  }
  return last;
}

// Files of a few megabytes and more are read and parsed in slices on a few
// threads, each slice a run of whole lines that its thread reads from the
// file itself. A slice starts just after a line end, where one pass over
// the file starts a line too, so the slices' records joined in file order
// are the records of one pass, up to the slice where the text ends. A
// number counted back from the end in a later slice, or an error, leaves
// the rest of the file to one pass from that slice on.
constexpr int64_t kSplitLeast = int64_t{4} << 20;
constexpr int64_t kSplitMost = int64_t{1} << 30;

int SplitParts(int64_t length) {
  if (length < kSplitLeast || length > kSplitMost) return 1;
  return std::min(CvIdleWorkerCount(static_cast<size_t>(length), size_t{1} << 20), cv_fork_join::kKeptParts);
}

// Appends the records of `run` to `to`: the points and texture
// coordinates joined, the face records kept in their runs.
void Append(LineRecords& to, LineRecords& run) {
  if (to.vertices.empty() && to.tex.empty()) {
    to.vertices.swap(run.vertices);
    to.tex.swap(run.tex);
  } else {
    to.vertices.insert(to.vertices.end(), run.vertices.begin(), run.vertices.end());
    to.tex.insert(to.tex.end(), run.tex.begin(), run.tex.end());
  }
  for (FaceRun& full : run.faceRuns) to.faceRuns.push_back(std::move(full));
  if (!run.faces.empty()) to.faceRuns.push_back(std::move(run.faces));
  run = LineRecords();
}

// The records of the first `length` bytes of `file` (from its start) in
// `parts` slices; throws as one pass over the lines would.
void ReadInSlices(CvQFile* file, int64_t length, int parts, LineRecords& out) {
  // Each slice's start, found by its own thread (and its end by the next
  // slice's rule).
  int64_t start[cv_fork_join::kKeptParts + 1] = {};
  start[parts] = length;
  std::vector<LineRecords> runs(static_cast<size_t>(parts));
  std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
  std::vector<uint8_t> ended(static_cast<size_t>(parts), 0);
  CvForkJoin(parts, [&](int part, int) {
    LineRecords& run = runs[static_cast<size_t>(part)];
    run.basesKnown = part == 0;
    run.large = true;
    try {
      auto startOf = [&](int k) {
        if (k == 0 || k == parts) return k == 0 ? int64_t{0} : length;
        return LineStartFrom(file, static_cast<int64_t>(CvSlice(static_cast<size_t>(length), k, parts)), length);
      };
      const int64_t from = startOf(part);
      start[part] = from;
      ended[static_cast<size_t>(part)] = TakeLines(file, from, std::max(from, startOf(part + 1)), run);
    } catch (...) {
      errors[static_cast<size_t>(part)] = std::current_exception();
    }
  });
  // The slices up to the first that fails, stops, or ends the text (the
  // later ones then read what follows the text, which is no part of it).
  int done = 0;
  bool textEnded = false;
  while (done < parts && !errors[static_cast<size_t>(done)] && !runs[static_cast<size_t>(done)].stopped) {
    textEnded = ended[static_cast<size_t>(done++)] != 0;
    if (textEnded) break;
  }
  if (done < parts && !textEnded && errors[static_cast<size_t>(done)]) {
    std::rethrow_exception(errors[static_cast<size_t>(done)]);
  }
  size_t vertices = 0, tex = 0;
  for (int k = 0; k < done; ++k) {
    vertices += runs[static_cast<size_t>(k)].vertices.size();
    tex += runs[static_cast<size_t>(k)].tex.size();
  }
  for (int k = 0; k < done; ++k) {
    Append(out, runs[static_cast<size_t>(k)]);
    if (k == 0) {
      out.vertices.reserve(vertices);
      out.tex.reserve(tex);
    }
    ShowProgress(static_cast<double>(start[k + 1]) / static_cast<double>(length));
  }
  if (done == parts || textEnded) return;
  LineRecords rest;
  rest.vertexBase = static_cast<int64_t>(out.vertices.size());
  rest.texBase = static_cast<int64_t>(out.tex.size() / 2);
  TakeLines(file, start[done], length, rest);
  Append(out, rest);
}

// The built-in picture of textured faces: 53 x 52 pixels in 16 colours, a
// checker of warm and cool tiles.
bool MakeBuiltInPicture(CvImage& image) {
  image.FreePixels();
  image.mPixels = CvImageAllocPixels(53, 52);
  if (image.mPixels == nullptr) return false;
  image.mWidth = 53;
  image.mHeight = 52;
  static const uint8_t kColours[4][3] = {{230, 200, 150}, {120, 150, 200}, {250, 240, 220}, {70, 90, 130}};
  for (int y = 0; y < 52; ++y) {
    uint8_t* row = image.mPixels + static_cast<size_t>(y) * 53 * 4;
    for (int x = 0; x < 53; ++x) {
      const int c = ((x / 13) + (y / 13)) % 2 * 2 + ((x % 13 == 0 || y % 13 == 0) ? 1 : 0);
      row[x * 4 + 0] = kColours[c][0];
      row[x * 4 + 1] = kColours[c][1];
      row[x * 4 + 2] = kColours[c][2];
      row[x * 4 + 3] = 255;
    }
  }
  return true;
}

}  // namespace

void CvQFileOBJ::GetTexCoord(int t, double* u, double* v) const {
  if (t >= 1 && t <= static_cast<int64_t>(mTexRecords.size() / 2)) {
    *u = mTexRecords[2 * (t - 1)];
    *v = mTexRecords[2 * (t - 1) + 1];
  } else {
    *u = *v = 0.0;
  }
}

void CvQFileOBJ::MakeMaterials(CvMMeshObj* mesh, CvMShader** outPlain, CvMShader** outTextured) {
  *outPlain = mesh->NewShader();
  ThrowIfFailed();
  *outTextured = mesh->NewShader();
  ThrowIfFailed();
  if (*outPlain == nullptr || *outTextured == nullptr) Fail();
  if (mBuiltInPicture) {
    CvImage picture;
    if (!MakeBuiltInPicture(picture)) Fail();
    (*outTextured)->SetTexture(picture);
    ThrowIfFailed();
  }
}

void CvQFileOBJ::FillMesh(CvMMeshObj* mesh, CvQFaceWelder& welder) {
  CvMShader* materials[2];
  MakeMaterials(mesh, &materials[0], &materials[1]);
  welder.mPoints.swap(mVertexRecords);
  const int64_t vertices = static_cast<int64_t>(welder.mPoints.size());
  // A record's corners (0-based) and their count, 3 or 4; 0 when a vertex
  // number lies outside the "v" lines and the record is left out.
  auto cornersOf = [vertices](const FaceRecord& r, int32_t c[4]) {
    const int n = r.v[3] == kAbsent || r.v[3] == r.v[2] ? 3 : 4;
    for (int k = 0; k < n; ++k) {
      const int64_t i = int64_t{r.v[k]} - 1;
      if (i < 0 || i >= vertices) return 0;
      c[k] = static_cast<int32_t>(i);
    }
    return n;
  };
  // The records are turned into triangles in slices on a few threads: a
  // count of each slice's triangles and texture coordinates first, then
  // each slice fills its own stretch, so the triangles and their texture
  // coordinates stand in record order as one pass makes them.
  size_t count = 0;
  for (const FaceRun& run : mFaceRuns) count += run.size();
  // Calls take(record) for the records of slice `part` of `parts`.
  auto forSlice = [&](int part, int parts, auto&& take) {
    size_t at = CvSlice(count, part, parts);
    size_t left = CvSlice(count, part + 1, parts) - at;
    for (const FaceRun& run : mFaceRuns) {
      if (left == 0) break;
      if (at >= run.size()) {
        at -= run.size();
        continue;
      }
      const size_t end = std::min(run.size(), at + left);
      for (size_t i = at; i < end; ++i) take(run[i]);
      left -= end - at;
      at = 0;
    }
  };
  const int parts = CvIdleWorkerCount(count);
  std::vector<size_t> triangles(static_cast<size_t>(parts) + 1, 0);
  std::vector<size_t> uvs(static_cast<size_t>(parts) + 1, 0);
  CvForkJoin(parts, [&](int part, int parts) {
    size_t t = 0, u = 0;
    forSlice(part, parts, [&](const FaceRecord& r) {
      int32_t c[4];
      const int n = cornersOf(r, c);
      if (n == 0) return;
      t += n == 3 ? 1 : 2;
      if (r.t[0] != kAbsent) u += n == 3 ? 6 : 12;
    });
    triangles[static_cast<size_t>(part) + 1] = t;
    uvs[static_cast<size_t>(part) + 1] = u;
  });
  for (int k = 0; k < parts; ++k) {
    triangles[static_cast<size_t>(k) + 1] += triangles[static_cast<size_t>(k)];
    uvs[static_cast<size_t>(k) + 1] += uvs[static_cast<size_t>(k)];
  }
  try {
    welder.mTriangles.resize(triangles[static_cast<size_t>(parts)]);
    welder.mUVs.resize(uvs[static_cast<size_t>(parts)]);
  } catch (const std::bad_alloc&) {
    Fail();
  }
  CvForkJoin(parts, [&](int part, int parts) {
    CvQFaceWelder::Triangle* t = welder.mTriangles.data() + triangles[static_cast<size_t>(part)];
    size_t uv = uvs[static_cast<size_t>(part)];
    forSlice(part, parts, [&](const FaceRecord& r) {
      int32_t c[4];
      const int n = cornersOf(r, c);
      if (n == 0) return;
      const bool textured = r.t[0] != kAbsent;
      const int32_t first = textured ? static_cast<int32_t>(uv) : -1;
      if (textured) {
        const int order[6] = {0, 1, 2, 2, 3, 0};
        for (int j = 0; j < (n == 4 ? 6 : 3); ++j) {
          GetTexCoord(r.t[order[j]], &welder.mUVs[uv], &welder.mUVs[uv + 1]);
          uv += 2;
        }
      }
      const int32_t material = textured ? 1 : 0;
      if (n == 3) {
        *t++ = {{c[0], c[1], c[2]}, material, first, 0};
      } else {
        // (c0, c1, c2) and (c2, c3, c0) over the hidden diagonal c0-c2.
        *t++ = {{c[0], c[1], c[2]}, material, first, 0x4};
        *t++ = {{c[2], c[3], c[0]}, material, textured ? first + 6 : -1, 0x4};
      }
    });
  });
  std::vector<FaceRun>().swap(mFaceRuns);
  if (!welder.Build(mesh, materials, 2, true)) Fail();
  ThrowIfFailed();
  if (welder.mFacesMade < 1) throw CvFileError{kCvFileNoFaces, kCvFileCauseNone};
}

void CvQFileOBJ::BuildMesh(CvMGroupObj* group, CvQFaceWelder& welder, const CvMLineStyle* lineStyle) {
  if (mFaceRuns.empty()) throw CvFileError{kCvFileNoFaces, kCvFileCauseNone};
  std::unique_ptr<CvMMeshObj> owned(new (std::nothrow) CvMMeshObj());
  CvMMeshObj* mesh = owned.get();
  if (mesh == nullptr) Fail();
  mesh->SetNewLineStyle(lineStyle);
  try {
    ThrowIfFailed();
    FillMesh(mesh, welder);
    CvMatrix identity;
    CvMatrixIdentity(&identity);
    mesh->SetTransform(identity);
    CvBox box;
    mesh->GetBoundingBox(box);
    if (!box.mEmpty) {
      mesh->SetPivot({(box.mMin.x + box.mMax.x) / 2, (box.mMin.y + box.mMax.y) / 2, (box.mMin.z + box.mMax.z) / 2});
    }
    ThrowIfFailed();
    // The pivot moved the vertices: the angles are worked out where they stay.
    welder.KeepAngles(mesh);
    if (!group->AddChild(mesh)) Fail();
    ThrowIfFailed();
    owned.release();  // the group's now
  } catch (...) {
    group->RemoveChild(mesh);
    throw;
  }
}

void CvQFileOBJ::Import(CvMDocObj* document) {
  ShowProgress(0.0);
  // Read from the start, files of more than 2 GiB to their end too.
  mReadPos = mReadFill = 0;
  if (SeekTo(0) != 0) Damaged();
  const int64_t length = BytesLeft();
  std::unique_ptr<CvMGroupObj> owned = NewImportObject<CvMGroupObj>();
  CvMGroupObj* group = owned.get();
  try {
    ThrowIfFailed();
    mVertexRecords.clear();
    mTexRecords.clear();
    mFaceRuns.clear();
    // The welder keeps the angles at the lines for the sharp edges, which
    // the settings give the limit of; its tables are gone before the
    // settings are asked for.
    CvQFaceWelder welder;
    welder.mKeepAngles = true;
    try {
      LineRecords records;
      const int parts = SplitParts(length);
      try {
        if (parts > 1) {
          ReadInSlices(this, length, parts, records);
        } else {
          LineReader reader(this, 0, length);
          std::string text;
          int64_t shown = 0;
          while (reader.Next(text)) {
            records.Take(text.c_str());
            if (reader.Position() - shown > (1 << 20)) {
              shown = reader.Position();
              ShowProgress(static_cast<double>(shown) / static_cast<double>(length));
            }
          }
          if (!records.faces.empty()) records.faceRuns.push_back(std::move(records.faces));
        }
      } catch (const DamagedLine&) {
        Damaged();
      }
      mVertexRecords.swap(records.vertices);
      mTexRecords.swap(records.tex);
      mFaceRuns.swap(records.faceRuns);
      BuildMesh(group, welder, document != nullptr ? document->NewLineStyle() : nullptr);
    } catch (const std::bad_alloc&) {
      Fail();
    }
    decltype(mVertexRecords)().swap(mVertexRecords);
    std::vector<double>().swap(mTexRecords);

    CvBox box;
    group->GetBoundingBox(box);
    const cvfilesteps::ImportChoice choice = cvfilesteps::AskImportSettings(document, box, false, 0, false);
    const int angle = choice.angle;
    const double scale = choice.scale;
    CvArray<CvMObject*> meshes(4);
    document->CollectMeshes(group, meshes);
    ThrowIfFailed();
    for (CvMObject* object : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
      welder.MarkSharpByAngle(mesh, angle * 0.017453292519943278);
      ThrowIfFailed();
      mesh->EndEdit(false);
      mesh->SetUndoState(kCvObjCreated);
    }
    CvMatrix identity, transform;
    CvMatrixIdentity(&identity);
    CvMatrixScaleBefore(&identity, scale, scale, scale, &transform);
    group->SetTransform(transform);
    group->SetUndoState(kCvObjCreated);
    if (!document->AddChild(group)) Fail();
    ThrowIfFailed();
    owned.release();  // the document's now
    HideProgress();
  } catch (...) {
    HideProgress();
    CvClearError();
    throw;
  }
}
