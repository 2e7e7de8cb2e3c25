// The home-design scene script: model, value encodings and the writer.
#include "formats/CvQHomeScene.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/CvByteOut.h"
#include "core/CvFileWrite.h"

// Builds a scene in memory (colours, textures, one tree of parts with their meshes, lights and so
// on) and writes it as a stream of four-letter tags and values, in binary or as text lines. The
// Add methods store clones, which the holding object owns and deletes. WriteFile opens the target
// and calls WriteBody, which runs the section writers in file order; each object writes itself
// through the static value writers here. The output mode and the error chain are static, so all
// scenes share them, and the mode must be set before writing. A failed write is thrown, given
// context on its way up, and ends as a return value of 0.
int CWScriptObject::sLiveCount = 0;
// Built with malloc by AppendError and freed with free, so it must not be mixed with new and
// delete. Null means that no error has been recorded.
char* CWScriptObject::sErrorChain = nullptr;
// Non-zero selects binary values, 0 text lines. Each value writer reads it on every call, so a
// change in the middle of a file would mix both forms.
int CWScriptObject::sBinary = 1;

namespace {

// Thrown rather than returned, so the writers can list their fields one after another without
// checking each call.
[[noreturn]] void Raise(const char* text) { throw CWWriteFailure{text}; }

// A short count from fwrite is a failure. Since stdio buffers, a full disk may show up only at the
// flush, which WriteFile checks separately.
void PutBytes(const void* bytes, size_t n, FILE* file, const char* failure) {
  // An empty buffer may have a null data pointer, which must not reach fwrite.
  if (n == 0) return;
  if (std::fwrite(bytes, 1, n, file) != n) Raise(failure);
}

void PutBinary(const cvbytes::Buffer& b, FILE* file) { PutBytes(b.data(), b.size(), file, cwtext::kBinaryWrite); }

// A text value and the line end (CR LF, as every text file of ours).
void PutLine(const char* text, size_t n, FILE* file, const char* failure) {
  PutBytes(text, n, file, failure);
  PutBytes("\r\n", 2, file, failure);
}

void PutNumberLine(long long value, FILE* file, const char* failure) {
  // The longest long long takes 20 characters with its sign, so the conversion cannot run out of
  // room and its error code needs no test.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, value);
  PutLine(text, static_cast<size_t>(r.ptr - text), file, failure);
}

// For lists that own their elements. The list is left empty, so a later call, such as the one from
// a destructor after a Clear method, finds nothing to delete twice.
template <class T>
void DeleteAll(std::vector<T*>& list) {
  for (T* p : list) delete p;
  list.clear();
}

// Copies of every element (for copy constructors); a copy that cannot be
// made makes the whole copy fail.
template <class T>
void CloneAll(const std::vector<T*>& from, std::vector<T*>& to) {
  // Reserving first means push_back cannot throw below, so a fresh copy is never lost between
  // Clone and the list.
  to.reserve(from.size());
  for (const T* p : from) {
    // Null entries are skipped, so the new list can be shorter than the source.
    if (p == nullptr) continue;
    T* copy = p->Clone();
    // Copies already made stay in the target list. The calling copy constructor has to delete
    // them.
    if (copy == nullptr) throw std::bad_alloc();
    to.push_back(copy);
  }
}

// Turns running out of memory into null. The copy constructors of the holders throw bad_alloc when
// a nested clone is null, so a whole tree is either copied completely or not at all.
template <class T>
T* CloneOrNull(const T& object) {
  try {
    return new T(object);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Stores a copy in the list: its index, or -1 when none could be made.
template <class T, class Source>
int StoreCopy(std::vector<T*>& list, const Source& source) {
  // The caller keeps its own object; the list owns the copy, and later changes to the original do
  // not reach it.
  T* copy = source.Clone();
  if (copy == nullptr) return -1;
  try {
    list.push_back(copy);
  } catch (const std::bad_alloc&) {
    // The list could not grow and so did not take the pointer; without this delete the copy would
    // leak.
    delete copy;
    return -1;
  }
  return static_cast<int>(list.size()) - 1;
}

// Names the caller's object itself, before it is copied, so the caller sees the name too. Numbers
// start at one: with two lights held, the unnamed third one gets 3.
void NameIfUnnamed(CWScriptObject& object, const char* format, size_t held) {
  CWString name;
  object.GetName(name);
  if (name.Length() != 0) return;
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<int>(held) + 1);
  object.SetName(text);
}

void WriteCoord(const CWCoord& c, FILE* file) {
  CWScriptObject::WriteFloat(c.mX, file);
  CWScriptObject::WriteFloat(c.mY, file);
  CWScriptObject::WriteFloat(c.mZ, file);
}

// Writes the count before the values, so an empty list still puts a 0 in the file and the reader
// can tell where the next list starts.
void WriteFloats(const std::vector<float>& list, FILE* file) {
  CWScriptObject::WriteCount(list.size(), file);
  for (float v : list) CWScriptObject::WriteFloat(v, file);
}

// Lock values on file: the inverted low three bits.
void WriteLocks(const int lock[3], FILE* file) {
  for (int i = 0; i < 3; ++i) {
    // An unlocked axis with value 0 is written as 7, a value of 1 as 6 and a value of 7 as 0.
    CWScriptObject::WriteUInt16(static_cast<uint16_t>(~(static_cast<unsigned>(lock[i]) & 0xFFu) & 7u), file);
  }
}

bool AnyLock(const int lock[3]) { return lock[0] != 0 || lock[1] != 0 || lock[2] != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// CWString, CWCoord

CWString::CWString() : mData(new char[1]{0}) {}

// Delegating first gives mData a valid empty string, so Assign has something to delete, and the
// destructor still runs if Assign throws.
CWString::CWString(const char* text) : CWString() { Assign(text); }

CWString::CWString(const CWString& other) : CWString() { Assign(other.mData); }

CWString& CWString::operator=(const CWString& other) {
  Assign(other);
  return *this;
}

CWString::~CWString() { delete[] mData; }

// Null counts as an empty string, so mData is never null and Length needs no check.
void CWString::Assign(const char* text) {
  if (text == nullptr) text = "";
  const size_t n = std::strlen(text);
  // The new buffer is filled before the old one is released. A failed allocation therefore leaves
  // the old text in place, and the text passed in may point into this very string.
  char* data = new char[n + 1];
  std::memcpy(data, text, n);
  data[n] = 0;
  delete[] mData;
  mData = data;
}

void CWString::Assign(const CWString& other) {
  if (&other != this) Assign(other.mData);
}

int CWString::Length() const { return static_cast<int>(std::strlen(mData)); }

void CWCoord::Normalize() {
  // Computed in double so that squaring large or tiny floats neither overflows nor vanishes. For
  // (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8).
  const double length = std::sqrt(double{mX} * mX + double{mY} * mY + double{mZ} * mZ);
  // A vector of practically no length has no direction; it is left as it is instead of being
  // divided by zero.
  if (std::fabs(length) <= 1e-9) return;
  mX = static_cast<float>(mX / length);
  mY = static_cast<float>(mY / length);
  mZ = static_cast<float>(mZ / length);
}

// ---------------------------------------------------------------------------
// CWScriptObject

CWScriptObject::CWScriptObject() { ++sLiveCount; }

// A copy is a live object as well and must be counted, because its destructor will count down.
CWScriptObject::CWScriptObject(const CWScriptObject& other) : mName(other.mName) { ++sLiveCount; }

CWScriptObject& CWScriptObject::operator=(const CWScriptObject& other) {
  mName.Assign(other.mName);
  return *this;
}

// The last object to go frees the error chain, so ErrorChain must be read while at least one
// script object still exists.
CWScriptObject::~CWScriptObject() {
  if (--sLiveCount == 0) {
    std::free(sErrorChain);
    sErrorChain = nullptr;
  }
}

void CWScriptObject::SetName(const char* name) { mName.Assign(name); }

void CWScriptObject::GetName(CWString& out) const { out.Assign(mName); }

void CWScriptObject::WriteInt32(int32_t value, FILE* file) {
  if (sBinary != 0) {
    cvbytes::Buffer b;
    // Negative values go out as their two's complement bits: -2 becomes FE FF FF FF, low byte
    // first.
    cvbytes::PutLe32(b, static_cast<uint32_t>(value));
    PutBinary(b, file);
  } else {
    PutNumberLine(value, file, cwtext::kTextWrite);
  }
}

// Keeps the sign in text mode, unlike WriteUInt16: the bits FFFF read -1 here and 65535 there,
// while the binary bytes are the same.
void CWScriptObject::WriteInt16(int16_t value, FILE* file) {
  if (sBinary != 0) {
    cvbytes::Buffer b;
    cvbytes::PutLe16(b, static_cast<uint16_t>(value));
    PutBinary(b, file);
  } else {
    PutNumberLine(value, file, cwtext::kTextWrite);
  }
}

void CWScriptObject::WriteUInt16(uint16_t value, FILE* file) {
  if (sBinary != 0) {
    cvbytes::Buffer b;
    cvbytes::PutLe16(b, value);
    PutBinary(b, file);
  } else {
    PutNumberLine(value, file, cwtext::kTextWrite);
  }
}

// Text mode prints the number, where WriteChar prints the character itself: the value 65 is "65"
// here and "A" there.
void CWScriptObject::WriteUInt8(uint8_t value, FILE* file) {
  if (sBinary != 0) {
    PutBytes(&value, 1, file, cwtext::kBinaryWrite);
  } else {
    PutNumberLine(value, file, cwtext::kTextWrite);
  }
}

void CWScriptObject::WriteChar(char value, FILE* file) {
  if (sBinary != 0) {
    PutBytes(&value, 1, file, cwtext::kBinaryWrite);
  } else {
    PutLine(&value, 1, file, cwtext::kTextWrite);
  }
}

void CWScriptObject::WriteFloat(float value, FILE* file) {
  if (sBinary != 0) {
    cvbytes::Buffer b;
    cvbytes::PutLeFloat(b, value);
    PutBinary(b, file);
  } else {
    // Six decimals whatever the locale.
    char text[64];
    // The largest float needs 39 digits, a sign, a point and six decimals, 47 characters in all,
    // so the buffer holds any value. 0.5 becomes "0.500000".
    const auto r = std::to_chars(text, text + sizeof text, double{value}, std::chars_format::fixed, 6);
    const size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - text) : 0;
    PutLine(text, n, file, cwtext::kTextWrite);
  }
}

// With tagOnly the bytes go out without a length, so the reader must know their number beforehand.
// Otherwise the length comes first: two bytes in binary, decimal digits and a blank in text, as in
// "5 Chair". Text mode ends both forms with a line end that the length does not include.
void CWScriptObject::WriteString(const char* bytes, uint16_t length, FILE* file, bool tagOnly) {
  if (!tagOnly) {
    if (sBinary != 0) {
      WriteUInt16(length, file);
    } else {
      // A 16-bit length has at most five digits, so there is room for the blank put behind it.
      char text[16];
      const auto r = std::to_chars(text, text + sizeof text, length);
      *r.ptr = ' ';
      PutBytes(text, static_cast<size_t>(r.ptr - text) + 1, file, cwtext::kTextOrBinaryWrite);
    }
  }
  PutBytes(bytes, length, file, cwtext::kTextWrite);
  if (sBinary == 0) PutBytes("\r\n", 2, file, cwtext::kTextWrite);
}

// Reads exactly four bytes, so the tag must have at least four characters.
void CWScriptObject::WriteTag(const char* tag, FILE* file) { WriteString(tag, 4, file, true); }

void CWScriptObject::WriteText(const CWString& text, FILE* file) {
  // Converted before measuring, because the length on file counts encoded bytes, and a character
  // may take two of them.
  const std::string bytes = CWToCp932(text.CStr());
  // Tested before the cast to 16 bits, where 65536 bytes would turn into a length of 0.
  if (bytes.size() > 0xFFFF) Raise(cwtext::kListTooLong);
  WriteString(bytes.data(), static_cast<uint16_t>(bytes.size()), file, false);
}

// Counts have 16 bits on file. A longer list stops the export instead of being written with a
// wrapped count.
void CWScriptObject::WriteCount(size_t count, FILE* file) {
  if (count > 0xFFFF) Raise(cwtext::kListTooLong);
  WriteUInt16(static_cast<uint16_t>(count), file);
}

// Adds a text behind the present chain: "A" followed by "B" gives "A-> B". As inner levels report
// first, the chain reads from the cause outwards.
void CWScriptObject::AppendError(const char* text) {
  if (text == nullptr) return;
  const size_t add = std::strlen(text);
  const size_t old = sErrorChain != nullptr ? std::strlen(sErrorChain) : 0;
  // The joint "-> " is needed only when something stands before it, so the first text starts the
  // chain bare.
  const size_t joint = sErrorChain != nullptr ? 3 : 0;
  char* chain = static_cast<char*>(std::malloc(old + joint + add + 1));
  // Without memory the chain stays as it was; reporting an error must not raise another one.
  if (chain == nullptr) return;
  if (sErrorChain != nullptr) {
    std::memcpy(chain, sErrorChain, old);
    std::memcpy(chain + old, "-> ", 3);
  }
  std::memcpy(chain + old + joint, text, add);
  chain[old + joint + add] = 0;
  std::free(sErrorChain);
  sErrorChain = chain;
}

std::string CWScriptObject::ErrorChain() { return sErrorChain != nullptr ? std::string(sErrorChain) : std::string(); }

// ---------------------------------------------------------------------------
// Texture parameters, partial wraps, faces, materials

CWTextureParam& CWTextureParam::operator=(const CWTextureParam& other) {
  // Fields are assigned one by one, so a new field has to be added here too or assignment will
  // drop it. The name is copied along with the mapping values.
  mName.Assign(other.mName);
  mMapKind = other.mMapKind;
  mMapCodeA = other.mMapCodeA;
  mMapCodeB = other.mMapCodeB;
  mMapValueA = other.mMapValueA;
  mMapValueB = other.mMapValueB;
  mMapCodeC = other.mMapCodeC;
  mMapCodeD = other.mMapCodeD;
  mMapCodeE = other.mMapCodeE;
  mMapValueC = other.mMapValueC;
  return *this;
}

void CWTextureParam::Write(FILE* file) {
  WriteChar(mMapKind, file);
  // Kind 'D' has no further values on file, so a reader must look at the kind before it expects
  // the rest.
  if (mMapKind == 'D') return;
  WriteChar(mMapCodeA, file);
  WriteChar(mMapCodeB, file);
  WriteFloat(mMapValueA, file);
  WriteFloat(mMapValueB, file);
  WriteChar(mMapCodeC, file);
  WriteChar(mMapCodeD, file);
  WriteChar(mMapCodeE, file);
  WriteFloat(mMapValueC, file);
}

CWPartialWrap::CWPartialWrap(const CWPartialWrap& other)
    : CWScriptObject(other), CWTextureParam(other), mTextureFile(other.mTextureFile),
      mTextureIndex(other.mTextureIndex) {}

CWPartialWrap& CWPartialWrap::operator=(const CWPartialWrap& other) {
  CWTextureParam::operator=(other);
  mTextureFile.Assign(other.mTextureFile);
  mTextureIndex = other.mTextureIndex;
  return *this;
}

void CWPartialWrap::Set(int16_t index, const char* file) {
  mTextureIndex = index;
  mTextureFile.Assign(file);
}

void CWPartialWrap::Write(FILE* file) {
  // A wrap without a texture name fails the export. Nothing is caught here; the failure goes up to
  // the object that holds the wrap.
  if (mTextureFile.Length() == 0) Raise(cwtext::kNoTextureName);
  WriteText(mTextureFile, file);
  WriteInt16(mTextureIndex, file);
  CWTextureParam::Write(file);
}

CWPartialWrap* CWPartialWrap::Clone() const { return CloneOrNull(*this); }

void CWFace::AddVertexIndex(int16_t index) { mVertexIndices.push_back(index); }

void CWFace::AddNormalIndex(int16_t index) { mNormalIndices.push_back(index); }

// For faces whose normals are numbered like their vertices; using it for every corner keeps both
// lists equally long, as Write demands.
void CWFace::AddIndexPair(int16_t index) {
  AddVertexIndex(index);
  AddNormalIndex(index);
}

void CWFace::SetFlag(uint8_t flag) { mFlag = flag; }

void CWFace::Write(FILE* file) {
  const size_t n = mVertexIndices.size();
  const size_t m = mNormalIndices.size();
  // Only the vertex count is written, so normals must be given for all corners or for none.
  if (m != 0 && m != n) Raise(cwtext::kNormalCount);
  WriteCount(n, file);
  // The signed index goes out as its bit pattern: vertex 40000, held as -25536, is written as
  // 40000 again.
  for (int16_t i : mVertexIndices) WriteUInt16(static_cast<uint16_t>(i), file);
  for (int16_t i : mNormalIndices) WriteUInt16(static_cast<uint16_t>(i), file);
  WriteUInt8(mFlag, file);
}

CWFace* CWFace::Clone() const { return CloneOrNull(*this); }

namespace {
// Keeps the low eight bits only, so callers must pass 0 to 255; 256 would be stored as 0 and 300
// as 44.
void Store3(uint8_t out[3], int r, int g, int b) {
  out[0] = static_cast<uint8_t>(r);
  out[1] = static_cast<uint8_t>(g);
  out[2] = static_cast<uint8_t>(b);
}
void Load3(const uint8_t in[3], int& r, int& g, int& b) {
  r = in[0];
  g = in[1];
  b = in[2];
}
}  // namespace

void CWMaterial::SetDiffuse(int r, int g, int b) { Store3(mDiffuse, r, g, b); }
void CWMaterial::SetAmbient(int r, int g, int b) { Store3(mAmbient, r, g, b); }
void CWMaterial::SetSpecular(int r, int g, int b) { Store3(mSpecular, r, g, b); }
void CWMaterial::SetColour4(int r, int g, int b) { Store3(mColour4, r, g, b); }
void CWMaterial::SetOpacity(int value) { mOpacity = static_cast<uint8_t>(value); }
void CWMaterial::SetShininess(int value) { mShininess = static_cast<uint8_t>(value); }
void CWMaterial::GetDiffuse(int& r, int& g, int& b) const { Load3(mDiffuse, r, g, b); }
void CWMaterial::GetAmbient(int& r, int& g, int& b) const { Load3(mAmbient, r, g, b); }
void CWMaterial::GetSpecular(int& r, int& g, int& b) const { Load3(mSpecular, r, g, b); }
void CWMaterial::GetColour4(int& r, int& g, int& b) const { Load3(mColour4, r, g, b); }
void CWMaterial::GetOpacity(int& value) const { value = mOpacity; }
void CWMaterial::GetShininess(int& value) const { value = mShininess; }

CWMaterial* CWMaterial::Clone() const { return CloneOrNull(*this); }

void CWMaterial::Write(FILE* file) {
  try {
    WriteText(mName, file);
    // Twelve colour bytes in this fixed order, red, green and blue of each, with no tags between
    // them; changing the order changes the file format.
    for (const uint8_t* rgb : {mDiffuse, mAmbient, mSpecular, mColour4}) {
      for (int i = 0; i < 3; ++i) WriteUInt8(rgb[i], file);
    }
    WriteUInt8(mOpacity, file);
    WriteUInt8(mShininess, file);
  } catch (const CWWriteFailure& e) {
    AppendError(e.text);
    Raise(mName.CStr());
  }
}

// ---------------------------------------------------------------------------
// Shapes

void CWPrimitiveShape::SetPosition(float x, float y, float z) { mPosition = {x, y, z}; }
void CWPrimitiveShape::SetRotation(float x, float y, float z) { mRotation = {x, y, z}; }
void CWPrimitiveShape::SetScale(float x, float y, float z) { mScale = {x, y, z}; }
void CWPrimitiveShape::SetColourIndex(int16_t index) { mColourIndex = index; }
void CWPrimitiveShape::SetTextureIndex(int16_t index) { mTextureIndex = index; }
void CWPrimitiveShape::AddPartialWrap(const CWPartialWrap& wrap) { mPartialWraps.push_back(wrap); }
void CWPrimitiveShape::ClearPartialWraps() { mPartialWraps.clear(); }

void CWPrimitiveShape::Write(FILE* file) {
  // Writes at most four characters of the type tag and no length, so a type needs a tag of exactly
  // four, such as "POLY".
  WriteString(mTypeTag.CStr(), static_cast<uint16_t>(std::min(mTypeTag.Length(), 4)), file, true);
  WriteText(mName, file);
  WriteCoord(mPosition, file);
  WriteCoord(mRotation, file);
  WriteCoord(mScale, file);
  WriteInt16(mColourIndex, file);
  if (!mPartialWraps.empty()) {
    // Stands where the texture index would be and tells the reader that a counted list of wraps
    // follows, so -2 cannot serve as an ordinary index.
    WriteInt16(-2, file);
    WriteCount(mPartialWraps.size(), file);
    for (CWPartialWrap& wrap : mPartialWraps) wrap.Write(file);
  } else {
    WriteInt16(mTextureIndex, file);
    // A negative index means no texture, and the mapping values are then left out altogether.
    if (mTextureIndex >= 0) CWTextureParam::Write(file);
  }
  // The lock section is optional: with all three locks at 0 nothing is written, and the reader
  // knows it by its tag.
  if (AnyLock(mLock)) {
    WriteTag("LCKS", file);
    WriteLocks(mLock, file);
  }
}

CWMesh::CWMesh() {
  mTypeTag.Assign("POLY");
  mName.Assign(cwtext::kMeshName);
  // Kind 'D' is what lets Write put texture coordinates next to the vertices; with any other kind
  // they are left out.
  mMapKind = 'D';
}

CWMesh::CWMesh(const CWMesh& other)
    : CWScriptObject(other), CWPrimitiveShape(other), mVertices(other.mVertices), mNormals(other.mNormals),
      mTexCoords(other.mTexCoords) {
  try {
    CloneAll(other.mFaces, mFaces);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the faces cloned so
    // far must be deleted here.
    DeleteAll(mFaces);
    throw;
  }
}

CWMesh::~CWMesh() { DeleteAll(mFaces); }

// Wraps handed to a mesh are dropped, so its shape data is written with a plain texture index.
void CWMesh::AddPartialWrap(const CWPartialWrap&) {}

CWMesh* CWMesh::Clone() const { return CloneOrNull(*this); }

// Fewer than three vertices cannot form a face. The owning part deletes such shapes just before it
// writes its list; faces are not looked at.
bool CWMesh::IsValid() const { return mVertices.size() >= 3; }

int CWMesh::AddVertex(float x, float y, float z) {
  mVertices.emplace_back(x, y, z);
  return static_cast<int>(mVertices.size()) - 1;
}

// Stores the direction at unit length, except that a zero vector stays zero. Returns the index for
// use in faces, 0 for the first.
int CWMesh::AddNormal(float x, float y, float z) {
  CWCoord n(x, y, z);
  n.Normalize();
  mNormals.push_back(n);
  return static_cast<int>(mNormals.size()) - 1;
}

// Coordinates belong to vertices by position, the i-th to the i-th, so they must be added in
// vertex order. The third component is only filler and is never written.
int CWMesh::AddTexCoord(float u, float v) {
  mTexCoords.emplace_back(u, v, 0.0f);
  return static_cast<int>(mTexCoords.size()) - 1;
}

// Both arrays must hold count entries. A null normalIndices gives a face without normals, which
// Write accepts.
void CWMesh::AddFace(uint16_t count, const int16_t* vertexIndices, const int16_t* normalIndices) {
  CWFace face;
  for (uint16_t i = 0; i < count; ++i) {
    face.AddVertexIndex(vertexIndices[i]);
    if (normalIndices != nullptr) face.AddNormalIndex(normalIndices[i]);
  }
  AddFaceObject(face);
}

void CWMesh::AddFaceObject(const CWFace& face) { StoreCopy(mFaces, face); }

void CWMesh::Clear() {
  mVertices.clear();
  mNormals.clear();
  mTexCoords.clear();
  DeleteAll(mFaces);
}

void CWMesh::Write(FILE* file) {
  try {
    CWPrimitiveShape::Write(file);
    const size_t v = mVertices.size();
    // Checked before the count goes out, so a mesh over the limit reports its own error rather
    // than a general one.
    if (v > static_cast<size_t>(kCWMaxMeshVertices)) Raise(cwtext::kVertexCount);
    WriteCount(v, file);
    const bool textured = mTextureIndex >= 0 && mMapKind == 'D';
    // Coordinates are written inside the vertex loop, five floats per vertex instead of three, so
    // there must be exactly one for each vertex. Without a texture they are ignored and their
    // number does not matter.
    if (textured && mTexCoords.size() != v) Raise(cwtext::kTexCoordCount);
    for (size_t i = 0; i < v; ++i) {
      WriteCoord(mVertices[i], file);
      if (textured) {
        WriteFloat(mTexCoords[i].mX, file);
        WriteFloat(mTexCoords[i].mY, file);
      }
    }
    WriteCount(mNormals.size(), file);
    for (const CWCoord& n : mNormals) WriteCoord(n, file);
    WriteCount(mFaces.size(), file);
    for (CWFace* f : mFaces) f->Write(file);
  } catch (const CWWriteFailure& e) {
    // The cause goes on the chain and the mesh's name is thrown in its place, for the part above
    // to add. A bad face in "Sofa" thus leaves the cause followed by "Sofa".
    AppendError(e.text);
    Raise(mName.CStr());
  }
}

// ---------------------------------------------------------------------------
// Actions and sensors

void CWActionParam::SetValue(float value) { mValue = value; }
void CWActionParam::SetPosition(float x, float y, float z) { mPosition = {x, y, z}; }
void CWActionParam::SetRotation(float x, float y, float z) { mRotation = {x, y, z}; }
void CWActionParam::SetScale(float x, float y, float z) { mScale = {x, y, z}; }

void CWActionParam::Write(FILE* file) {
  WriteFloat(mValue, file);
  WriteCoord(mPosition, file);
  WriteCoord(mRotation, file);
  WriteCoord(mScale, file);
}

CWActionParam* CWActionParam::Clone() const { return CloneOrNull(*this); }

CWActionUnit::CWActionUnit(const CWActionUnit& other)
    : CWScriptObject(other), mParamA(other.mParamA), mParamB(other.mParamB) {
  for (int i = 0; i < 4; ++i) mTexts[i] = other.mTexts[i];
  try {
    CloneAll(other.mParams, mParams);
  } catch (...) {
    DeleteAll(mParams);
    throw;
  }
}

CWActionUnit::~CWActionUnit() { DeleteAll(mParams); }

void CWActionUnit::AddParam(const CWActionParam& param) { StoreCopy(mParams, param); }
void CWActionUnit::ClearParams() { DeleteAll(mParams); }
void CWActionUnit::SetParamA(int16_t value) { mParamA = value; }
void CWActionUnit::SetParamB(uint16_t value) { mParamB = value; }

void CWActionUnit::SetText(int which, const char* text) {
  // The numbers 10 to 13 select texts 0 to 3; any other number is ignored.
  if (which >= 10 && which <= 13) mTexts[which - 10].Assign(text);
}

void CWActionUnit::Write(FILE* file) {
  // An action without parameters leaves no trace in the file, not even its tag, so the part can
  // call this without looking.
  if (mParams.empty()) return;
  try {
    WriteTag("ACTN", file);
    WriteInt16(mParamA, file);
    WriteUInt16(mParamB, file);
    WriteCount(mParams.size(), file);
    for (CWActionParam* p : mParams) p->Write(file);
    // All four texts are written, empty ones with length 0, because no count precedes them.
    for (const CWString& t : mTexts) WriteText(t, file);
  } catch (const CWWriteFailure& e) {
    AppendError(e.text);
    Raise(cwtext::kAction);
  }
}

CWActionUnit* CWActionUnit::Clone() const { return CloneOrNull(*this); }

void CWSensorUnit::SetPosition(float x, float y, float z) { mPosition = {x, y, z}; }
void CWSensorUnit::SetSize(float x, float y, float z) { mSize = {x, y, z}; }

// Has no tag of its own: WriteSensors puts one tag and a count before the whole list.
void CWSensorUnit::Write(FILE* file) {
  try {
    WriteText(mName, file);
    WriteCoord(mPosition, file);
    WriteCoord(mSize, file);
    WriteInt16(mValue, file);
  } catch (const CWWriteFailure& e) {
    AppendError(e.text);
    Raise(cwtext::kAction);
  }
}

CWSensorUnit* CWSensorUnit::Clone() const { return CloneOrNull(*this); }

// ---------------------------------------------------------------------------
// Parts

CWFrame::CWFrame(const CWFrame& other)
    : CWScriptObject(other), mPosition(other.mPosition), mRotation(other.mRotation), mScale(other.mScale),
      mSprmA(other.mSprmA), mSprmB(other.mSprmB), mGridA(other.mGridA), mGridB(other.mGridB),
      mGridC(other.mGridC), mShown(other.mShown), mLayerFlag(other.mLayerFlag), mTcdn(other.mTcdn) {
  for (int i = 0; i < 3; ++i) mLock[i] = other.mLock[i];
  mPmid[0] = other.mPmid[0];
  mPmid[1] = other.mPmid[1];
  try {
    CloneAll(other.mShapes, mShapes);
    CloneAll(other.mChildren, mChildren);
    if (other.mAction != nullptr) {
      // Cloned last on purpose of order: if this fails the pointer is null, so the catch block has
      // only the two lists to clean up.
      mAction = other.mAction->Clone();
      if (mAction == nullptr) throw std::bad_alloc();
    }
  } catch (...) {
    DeleteAll(mShapes);
    DeleteAll(mChildren);
    throw;
  }
}

CWFrame::~CWFrame() {
  DeleteAll(mShapes);
  // Each child deletes its own children in turn, so this releases the whole subtree.
  DeleteAll(mChildren);
  delete mAction;
}

void CWFrame::SetPosition(float x, float y, float z) { mPosition = {x, y, z}; }
void CWFrame::SetRotation(float x, float y, float z) { mRotation = {x, y, z}; }
void CWFrame::SetScale(float x, float y, float z) { mScale = {x, y, z}; }

void CWFrame::AddShape(CWPrimitiveShape& shape) { StoreCopy(mShapes, shape); }

// The child is copied with everything it holds at this moment, so a tree must be built from the
// leaves upwards: parts added to the child afterwards do not reach this one. An unnamed child gets
// its name on the caller's object.
void CWFrame::AddChild(CWFrame& child) {
  if (child.mName.Length() == 0) child.SetName(cwtext::kNewPart);
  StoreCopy(mChildren, child);
}

// Null just removes the action. The old one is released first, so a clone that fails leaves the
// part without any.
void CWFrame::SetActionUnit(const CWActionUnit* action) {
  ClearActionUnit();
  if (action != nullptr) mAction = action->Clone();
}

void CWFrame::ClearActionUnit() {
  delete mAction;
  mAction = nullptr;
}

void CWFrame::AddSprmA(int16_t value) { mSprmA.push_back(value); }
void CWFrame::AddSprmB(int16_t value) { mSprmB.push_back(value); }

void CWFrame::ClearSprm() {
  mSprmA.clear();
  mSprmB.clear();
}

CWFrame* CWFrame::Clone() const { return CloneOrNull(*this); }

// Closes the gaps in place, keeping the order. With A, an invalid B and C, C moves to slot 1 and
// two remain; the write position never passes the read position, so no unread pointer is lost.
void CWFrame::RemoveInvalidShapes() {
  size_t kept = 0;
  for (CWPrimitiveShape* shape : mShapes) {
    if (shape != nullptr && shape->IsValid()) {
      mShapes[kept++] = shape;
    } else {
      delete shape;
    }
  }
  // The slots cut off hold pointers that were moved forward or deleted, so they must not be
  // deleted again.
  mShapes.resize(kept);
}

// The tagged sections before PMID appear only when they differ from the plain case: a hidden part,
// a lock, a layer flag or a grid. PMID, TCDN and the counts of shapes and children are written for
// every part.
void CWFrame::Write(FILE* file) {
  try {
    WriteTag("PART", file);
    WriteText(mName, file);
    WriteCoord(mPosition, file);
    WriteCoord(mRotation, file);
    WriteCoord(mScale, file);
    if (mShown == 0) {
      WriteTag("SHWP", file);
      WriteChar('N', file);
    }
    if (AnyLock(mLock)) {
      WriteTag("LCKP", file);
      WriteLocks(mLock, file);
    }
    if (mLayerFlag != 0) {
      WriteTag("LYRL", file);
      WriteChar('Y', file);
    }
    // One filled list is enough to write all three; the empty ones go out as a count of 0, so the
    // reader can rely on three lists behind the tag.
    if (!mGridA.empty() || !mGridB.empty() || !mGridC.empty()) {
      WriteTag("GRDP", file);
      WriteFloats(mGridA, file);
      WriteFloats(mGridB, file);
      WriteFloats(mGridC, file);
    }
    WriteTag("PMID", file);
    WriteInt32(mPmid[0], file);
    WriteInt32(mPmid[1], file);
    WriteTag("TCDN", file);
    WriteInt32(mTcdn, file);
    // Has to come before the count, which would otherwise include shapes that are no longer
    // written. It also means that writing can change the part.
    RemoveInvalidShapes();
    WriteCount(mShapes.size(), file);
    for (CWPrimitiveShape* shape : mShapes) shape->Write(file);
    if (!mSprmA.empty() || !mSprmB.empty()) {
      WriteTag("SPRM", file);
      WriteCount(mSprmA.size(), file);
      for (int16_t v : mSprmA) WriteUInt16(static_cast<uint16_t>(v), file);
      WriteCount(mSprmB.size(), file);
      for (int16_t v : mSprmB) WriteUInt16(static_cast<uint16_t>(v), file);
    }
    if (mAction != nullptr) mAction->Write(file);
    WriteCount(mChildren.size(), file);
    // Children write themselves the same way, depth first. A part without children writes a count
    // of 0, which ends the recursion.
    for (CWFrame* child : mChildren) child->Write(file);
  } catch (const CWWriteFailure& e) {
    // Every level of the tree adds the name thrown from below and throws its own, so the chain
    // spells the path from the faulty object up to the root.
    AppendError(e.text);
    Raise(mName.CStr());
  }
}

// ---------------------------------------------------------------------------
// Textures

CWTexture::CWTexture(const char* path) : mPath(path) {}

CWTexture* CWTexture::Clone() const { return CloneOrNull(*this); }

void CWTexture::Write(FILE* file) {
  try {
    if (mPath.Length() == 0) Raise(cwtext::kNoTextureName);
    WriteText(mPath, file);
    std::error_code ec;
    // Only the path is stored in the scene, so the image must exist when the scene is written.
    // With the error code, a path that cannot be examined counts as missing instead of throwing a
    // different exception.
    if (!std::filesystem::is_regular_file(std::filesystem::path(mPath.CStr()), ec)) Raise(cwtext::kNoTextureFile);
  } catch (const CWWriteFailure& e) {
    AppendError(e.text);
    Raise(mPath.CStr());
  }
}

// ---------------------------------------------------------------------------
// The scene

CWScene::~CWScene() {
  // The lists hold only clones made by the Add methods, so nothing belonging to the caller is
  // deleted here.
  ClearColours();
  ClearTextures();
  delete mRootPart;
  ClearLights();
  ClearViewpoints();
  ClearBackgrounds();
  ClearLeads();
  ClearSensors();
}

// Applies to every scene, as the mode is static. Call it before WriteFile.
void CWScene::SetTextMode(bool text) { sBinary = text ? 0 : 1; }

void CWScene::SetUnit(int16_t unit) { mUnit = unit; }

void CWScene::SetRootPart(CWFrame& part) {
  if (part.mName.Length() == 0) part.SetName(cwtext::kNewPart);
  CWFrame* copy = part.Clone();
  // The copy is made before the old root is deleted, so a failed copy keeps the old tree, and
  // passing the current root itself works too.
  if (copy == nullptr) return;
  delete mRootPart;
  mRootPart = copy;
}

// The returned index is the colour's place in the COLR section, or -1 when no copy could be made.
// Clearing the list makes earlier indices meaningless.
int CWScene::AddColour(CWMaterial& colour) {
  NameIfUnnamed(colour, cwtext::kNewColour, mColours.size());
  return StoreCopy(mColours, colour);
}

int CWScene::AddTexture(CWTexture& texture) { return StoreCopy(mTextures, texture); }

int CWScene::AddLight(CWScriptObject& light) {
  NameIfUnnamed(light, cwtext::kNewLight, mLights.size());
  return StoreCopy(mLights, light);
}

int CWScene::AddViewpoint(CWScriptObject& viewpoint) {
  NameIfUnnamed(viewpoint, cwtext::kNewViewpoint, mViewpoints.size());
  return StoreCopy(mViewpoints, viewpoint);
}

int CWScene::AddBackground(CWScriptObject& background) { return StoreCopy(mBackgrounds, background); }

int CWScene::AddLead(CWScriptObject& lead) {
  NameIfUnnamed(lead, cwtext::kNewLead, mLeads.size());
  return StoreCopy(mLeads, lead);
}

int CWScene::AddSensor(CWSensorUnit& sensor) {
  NameIfUnnamed(sensor, cwtext::kNewSensor, mSensors.size());
  return StoreCopy(mSensors, sensor);
}

void CWScene::SetViewValues(float a, float b) {
  mViewA = a;
  mViewB = b;
}

void CWScene::ClearColours() { DeleteAll(mColours); }
void CWScene::ClearTextures() { DeleteAll(mTextures); }
void CWScene::ClearLights() { DeleteAll(mLights); }
void CWScene::ClearViewpoints() { DeleteAll(mViewpoints); }
void CWScene::ClearBackgrounds() { DeleteAll(mBackgrounds); }
void CWScene::ClearLeads() { DeleteAll(mLeads); }
void CWScene::ClearSensors() { DeleteAll(mSensors); }
void CWScene::SetLogErrors(int flag) { mLogErrors = flag; }

void CWScene::WriteFileHeader(FILE* file) {
  try {
    if (sBinary != 0) {
      WriteInt32(mHeader, file);
    } else {
      PutNumberLine(mHeader, file, cwtext::kHeaderWrite);
    }
    WriteTag("SHAP", file);
  } catch (const CWWriteFailure&) {
    Raise(cwtext::kFileHeader);
  }
}

void CWScene::WriteUnit(FILE* file) {
  try {
    WriteTag("UNIT", file);
    WriteUInt16(static_cast<uint16_t>(mUnit), file);
  } catch (const CWWriteFailure&) {
    Raise(cwtext::kUnitSection);
  }
}

void CWScene::WriteColours(FILE* file) {
  // No colours means no section at all, not a count of 0; the same holds for textures, lights,
  // viewpoints, leads and sensors.
  if (mColours.empty()) return;
  try {
    WriteTag("COLR", file);
    WriteCount(mColours.size(), file);
    for (CWMaterial* m : mColours) m->Write(file);
  } catch (const CWWriteFailure&) {
    Raise(cwtext::kColourSection);
  }
}

void CWScene::WriteTextures(FILE* file) {
  if (mTextures.empty()) return;
  try {
    WriteTag("TXTR", file);
    WriteCount(mTextures.size(), file);
    for (CWTexture* t : mTextures) t->Write(file);
  } catch (const CWWriteFailure& e) {
    AppendError(e.text);
    Raise(cwtext::kTextureSection);
  }
}

void CWScene::WriteParts(FILE* file) {
  try {
    // The root part is the one piece of content a scene must have; without it the export fails.
    if (mRootPart == nullptr) Raise(cwtext::kNoRootPart);
    mRootPart->Write(file);
  } catch (const CWWriteFailure& e) {
    AppendError(e.text);
    Raise(cwtext::kPartSection);
  }
}

void CWScene::WriteLights(FILE* file) {
  if (mLights.empty()) return;
  // Tested before the tag is written. There is no catch here, so the failure goes straight to
  // WriteBody, which adds its text to the chain.
  if (mLights.size() > static_cast<size_t>(kCWMaxLights)) Raise(cwtext::kTooManyLights);
  WriteTag("LIGT", file);
  WriteCount(mLights.size(), file);
  for (CWScriptObject* light : mLights) light->Write(file);
}

void CWScene::WriteViewpoints(FILE* file) {
  if (mViewpoints.empty()) return;
  WriteTag("VIEW", file);
  // These two values belong to the viewpoint section, so without any viewpoint they do not reach
  // the file.
  WriteFloat(mViewA, file);
  WriteFloat(mViewB, file);
  WriteCount(mViewpoints.size(), file);
  for (CWScriptObject* v : mViewpoints) v->Write(file);
}

void CWScene::WriteBackgrounds(FILE* file) {
  for (CWScriptObject* b : mBackgrounds) {
    // Each background has its own tag and there is no count, so a reader goes on as long as it
    // meets this tag.
    WriteTag("BACK", file);
    b->Write(file);
  }
}

void CWScene::WriteLeads(FILE* file) {
  if (mLeads.empty()) return;
  WriteTag("LEAD", file);
  WriteCount(mLeads.size(), file);
  for (CWScriptObject* l : mLeads) l->Write(file);
}

void CWScene::WriteSensors(FILE* file) {
  if (mSensors.empty()) return;
  WriteTag("SENS", file);
  WriteCount(mSensors.size(), file);
  for (CWSensorUnit* s : mSensors) s->Write(file);
}

void CWScene::WriteGrid(FILE* file) {
  // Same layout as the grid of a part, under another tag: one filled list brings all three.
  if (mGridA.empty() && mGridB.empty() && mGridC.empty()) return;
  WriteTag("GRDW", file);
  WriteFloats(mGridA, file);
  WriteFloats(mGridB, file);
  WriteFloats(mGridC, file);
}

void CWScene::WriteGint(FILE* file) {
  // Written as a negated comparison so that a NaN is left out along with zero and negative values.
  if (!(mGint > 0.0f)) return;
  WriteTag("GINT", file);
  WriteFloat(mGint, file);
}

void CWScene::WriteThickness(FILE* file) {
  // Needs a positive first value and at least one more: (10, 0, 5) is written with all its values,
  // while (10, 0, 0) and (0, 10, 10) are left out.
  if (!(mThickness[0] > 0.0f && (mThickness[1] > 0.0f || mThickness[2] > 0.0f))) return;
  WriteTag("THCK", file);
  for (float t : mThickness) WriteFloat(t, file);
}

// The order of the calls is the order in the file, with SHAP in the header as first tag and EXIT
// as last. A new section has to be given its place here.
void CWScene::WriteBody(FILE* file) {
  try {
    WriteFileHeader(file);
    WriteUnit(file);
    WriteColours(file);
    WriteTextures(file);
    WriteParts(file);
    WriteLights(file);
    WriteViewpoints(file);
    WriteBackgrounds(file);
    WriteLeads(file);
    WriteSensors(file);
    WriteGrid(file);
    WriteGint(file);
    WriteThickness(file);
    WriteTag("EXIT", file);
  } catch (const CWWriteFailure& e) {
    AppendError(e.text);
    Raise(cwtext::kScene);
  }
}

// Returns 1 when the file is complete and 0 on a write failure. The output goes through
// CvFileWrite: Commit is reached only after everything was written, and a failure ends in Discard.
int CWScene::WriteFile(const char* path) {
  CvFileWrite out;
  FILE* file = nullptr;
  try {
    std::error_code ec;
    if (path == nullptr || *path == 0 || std::filesystem::is_directory(path, ec)) Raise(cwtext::kOpenFailed);
    if (out.Begin(path) != 0) Raise(cwtext::kOpenFailed);
    file = out.OpenStdio();
    if (file == nullptr) Raise(cwtext::kOpenFailed);
    WriteBody(file);
    const char* failure = sBinary != 0 ? cwtext::kBinaryWrite : cwtext::kTextWrite;
    // Data still in the stdio buffer is written only now, so this is where a full disk may first
    // be noticed; ferror also catches an earlier failure on the stream.
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    // Cleared at once, since the stream is gone even if fclose failed and the catch block would
    // otherwise close it a second time.
    file = nullptr;
    // The tests run from left to right, so Commit is not called after a failed flush or close.
    if (!flushed || !closed || out.Commit() != 0) Raise(failure);
    return 1;
  } catch (const CWWriteFailure& e) {
    // Closed before Discard, which should not have to deal with a file that is still open.
    if (file != nullptr) std::fclose(file);
    out.Discard();
    if (mLogErrors != 0) {
      // The outermost text completes the chain before it is logged. The outcome of writing the log
      // is not looked at; the caller gets 0 either way.
      AppendError(e.text);
      // Beside the file that was being written, never in the working folder.
      std::error_code ec;
      std::filesystem::path target(path != nullptr ? path : "");
      std::filesystem::path folder = std::filesystem::absolute(target, ec).parent_path();
      const std::string text = ErrorChain() + "\r\n";
      CvWriteFileReplacing(folder / kCWErrorLogName, text);
    }
    return 0;
  }
}
