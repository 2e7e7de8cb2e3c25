// The home-design scene script: an in-memory scene of colours, texture
// files and a tree of parts holding polygon meshes, which writes itself as
// one tagged file in binary or text form.
//
// The model knows nothing of the modelling document. Every class but
// CWString and CWCoord is a CWScriptObject. Containers own what they hold:
// every adding operation stores a deep copy made by the argument's Clone,
// never the argument itself; a copy that cannot be made stores nothing.
//
// Text inside the model (names, paths, action texts) is UTF-8. The file
// carries every string in the double-byte code page CP932; a character
// that page cannot hold is written as '?'.
//
// Writing. Each class writes its own record with the value writers below.
// A failure raises CWWriteFailure carrying a constant text; handlers on
// the way out add the caught text to the class-wide error chain and raise
// their own context text (or drop the caught text), so a failed write
// leaves a chain such as "a face's fault-> its mesh-> its part-> ...".
// CWScene::WriteFile turns any failure into the result 0 and, when asked,
// writes the chain into "ScriptErr.log" beside the file it was writing.
// The file goes through a temporary file: a failed write leaves the
// previous file as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The failure a writer raises: a constant text (or a text owned by a
// script object that outlives the handler that reads it).
struct CWWriteFailure {
  const char* text;
};

// The fixed texts of the writer's failures and contexts.
namespace cwtext {
inline constexpr char kBinaryWrite[] = "バイナリ書き込み失敗";
inline constexpr char kTextWrite[] = "テキスト書き込み失敗";
inline constexpr char kTextOrBinaryWrite[] = "テキストまたはバイナリ書き込み失敗";
inline constexpr char kHeaderWrite[] = "書き込みに失敗";
inline constexpr char kOpenFailed[] = "ファイルオープンに失敗";
inline constexpr char kTooManyLights[] = "光源の数が多すぎる";
inline constexpr char kNoRootPart[] = "ルートのパーツ階層がない";
inline constexpr char kVertexCount[] = "頂点数が範囲外";
inline constexpr char kTexCoordCount[] = "頂点座標の数とテクスチャ座標値の数が一致しない";
inline constexpr char kNormalCount[] = "ポリゴンの頂点座標の数と法線ベクトルの数が一致しない";
inline constexpr char kNoTextureName[] = "テクスチャファイル名が未設定";
inline constexpr char kNoTextureFile[] = "テクスチャファイルが存在しない";
// A list longer than a 16-bit count can say.
inline constexpr char kListTooLong[] = "項目数が範囲外";
inline constexpr char kAction[] = "動作設定";
inline constexpr char kFileHeader[] = "ファイルヘッダ";
inline constexpr char kUnitSection[] = "ユニットセクション";
inline constexpr char kColourSection[] = "色セクション";
inline constexpr char kTextureSection[] = "テクスチャセクション";
inline constexpr char kPartSection[] = "パーツセクション";
inline constexpr char kScene[] = "シーン";
// Default names.
inline constexpr char kNewPart[] = "新規パーツ";
inline constexpr char kNewColour[] = "新規色%d";
inline constexpr char kNewLight[] = "新規光源%d";
inline constexpr char kNewViewpoint[] = "新規視点%d";
inline constexpr char kNewLead[] = "新規導線%d";
inline constexpr char kNewSensor[] = "新規センサー%d";
inline constexpr char kMeshName[] = "多角形パッチ";
}  // namespace cwtext

// The name of the error log, written beside the scene file.
inline constexpr char kCWErrorLogName[] = "ScriptErr.log";
// The most vertices a mesh record may hold.
inline constexpr int kCWMaxMeshVertices = 4096;
// The most lights a scene may hold.
inline constexpr int kCWMaxLights = 16;

// UTF-8 text in the code page CP932. Characters the page cannot hold, and
// bytes that are not UTF-8, become '?'; the conversion never fails.
std::string CWToCp932(std::string_view utf8);

// An owned NUL-terminated string; never null (empty is one NUL byte).
class CWString {
 public:
  CWString();
  explicit CWString(const char* text);
  CWString(const CWString& other);
  CWString& operator=(const CWString& other);
  virtual ~CWString();

  // Null empties the string.
  void Assign(const char* text);
  void Assign(const CWString& other);
  int Length() const;
  const char* CStr() const { return mData; }

  char* mData;
};

// Three floats.
class CWCoord {
 public:
  CWCoord() = default;
  CWCoord(float x, float y, float z) : mX(x), mY(y), mZ(z) {}
  CWCoord(const CWCoord&) = default;
  CWCoord& operator=(const CWCoord&) = default;
  virtual ~CWCoord() = default;
  // Divides by the length when it is above 1e-9; else leaves the vector.
  void Normalize();

  float mX = 0.0f;
  float mY = 0.0f;
  float mZ = 0.0f;
};

class CWScriptObject {
 public:
  CWScriptObject();
  CWScriptObject(const CWScriptObject& other);
  CWScriptObject& operator=(const CWScriptObject& other);
  // The last script object to go frees the error chain.
  virtual ~CWScriptObject();

  virtual void Write(FILE* file) = 0;
  virtual void SetName(const char* name);
  virtual void GetName(CWString& out) const;
  virtual bool IsValid() const { return true; }
  // A deep copy; null when it cannot be made (also for classes that are
  // never copied).
  virtual CWScriptObject* Clone() const { return nullptr; }

  // Value writers in the form sBinary selects; each raises its form's
  // failure text.
  static void WriteInt32(int32_t value, FILE* file);
  static void WriteInt16(int16_t value, FILE* file);
  static void WriteUInt16(uint16_t value, FILE* file);
  static void WriteUInt8(uint8_t value, FILE* file);
  static void WriteChar(char value, FILE* file);
  static void WriteFloat(float value, FILE* file);
  // Binary: uint16 length and the bytes; text: "%d " length, the bytes and
  // a line end. tagOnly writes the bytes (and in text the line end) alone.
  static void WriteString(const char* bytes, uint16_t length, FILE* file, bool tagOnly);
  // A four-letter tag.
  static void WriteTag(const char* tag, FILE* file);
  // UTF-8 text as a string of the file's code page.
  static void WriteText(const CWString& text, FILE* file);
  // A list's count; above 65535 raises kListTooLong.
  static void WriteCount(size_t count, FILE* file);

  // Adds a text to the chain: a copy when empty, else chain + "-> " + text.
  // When memory runs out the chain stays as it was.
  static void AppendError(const char* text);
  // The chain, empty when none.
  static std::string ErrorChain();

  static int sLiveCount;
  static char* sErrorChain;
  static int sBinary;

  CWString mName;
};

// Texture-mapping parameters of a shape. Map kind 'D' says that the shape
// carries per-vertex texture coordinates and nothing more.
class CWTextureParam : public virtual CWScriptObject {
 public:
  CWTextureParam() = default;
  CWTextureParam(const CWTextureParam&) = default;
  // Copies the name and the nine parameters.
  CWTextureParam& operator=(const CWTextureParam& other);
  void Write(FILE* file) override;

  char mMapKind = 'P';
  char mMapCodeA = 'X';
  char mMapCodeB = 'T';
  float mMapValueA = 1.0f;
  float mMapValueB = 1.0f;
  char mMapCodeC = 'D';
  char mMapCodeD = 'N';
  char mMapCodeE = 'N';
  float mMapValueC = 0.0f;
};

// A texture placed on part of a shape.
class CWPartialWrap : public CWTextureParam {
 public:
  CWPartialWrap() = default;
  CWPartialWrap(const CWPartialWrap& other);
  CWPartialWrap& operator=(const CWPartialWrap& other);
  virtual void Set(int16_t index, const char* file);
  void Write(FILE* file) override;
  CWPartialWrap* Clone() const override;

  CWString mTextureFile;
  int16_t mTextureIndex = 0;
};

// One polygon of a mesh: vertex and (optionally) normal indices.
class CWFace : public CWScriptObject {
 public:
  CWFace() = default;
  CWFace(const CWFace&) = default;
  virtual void AddVertexIndex(int16_t index);
  virtual void AddNormalIndex(int16_t index);
  // The same value to both lists.
  virtual void AddIndexPair(int16_t index);
  virtual void SetFlag(uint8_t flag);
  // Its name is never written.
  void Write(FILE* file) override;
  CWFace* Clone() const override;

  std::vector<int16_t> mVertexIndices;
  std::vector<int16_t> mNormalIndices;
  uint8_t mFlag = 0;
};

// A colour entry. The setters keep the low 8 bits of their arguments.
class CWMaterial : public CWScriptObject {
 public:
  CWMaterial() = default;
  CWMaterial(const CWMaterial&) = default;
  virtual void SetDiffuse(int r, int g, int b);
  virtual void SetAmbient(int r, int g, int b);
  virtual void SetSpecular(int r, int g, int b);
  virtual void SetColour4(int r, int g, int b);
  virtual void SetOpacity(int value);
  virtual void SetShininess(int value);
  virtual void GetDiffuse(int& r, int& g, int& b) const;
  virtual void GetAmbient(int& r, int& g, int& b) const;
  virtual void GetSpecular(int& r, int& g, int& b) const;
  virtual void GetColour4(int& r, int& g, int& b) const;
  virtual void GetOpacity(int& value) const;
  virtual void GetShininess(int& value) const;
  CWMaterial* Clone() const override;
  // Name, then the 14 values; a failure adds its text and raises the name.
  void Write(FILE* file) override;

  uint8_t mDiffuse[3] = {204, 204, 204};
  uint8_t mAmbient[3] = {128, 128, 128};
  uint8_t mSpecular[3] = {128, 128, 128};
  uint8_t mColour4[3] = {0, 0, 0};
  uint8_t mOpacity = 255;
  uint8_t mShininess = 128;
};

// A shape of a part; its record starts with this header.
class CWPrimitiveShape : public CWTextureParam {
 public:
  CWPrimitiveShape() = default;
  CWPrimitiveShape(const CWPrimitiveShape&) = default;
  virtual void SetPosition(float x, float y, float z);
  virtual void SetRotation(float x, float y, float z);
  virtual void SetScale(float x, float y, float z);
  virtual void SetColourIndex(int16_t index);
  virtual void SetTextureIndex(int16_t index);
  virtual void AddPartialWrap(const CWPartialWrap& wrap);
  virtual void ClearPartialWraps();
  CWPrimitiveShape* Clone() const override = 0;
  // The shape header.
  void Write(FILE* file) override;

  CWString mTypeTag;
  CWCoord mPosition{0, 0, 0};
  CWCoord mRotation{0, 0, 0};
  CWCoord mScale{1, 1, 1};
  int16_t mColourIndex = -1;
  int16_t mTextureIndex = -1;
  char mShapeCode = 'N';  // never written
  std::vector<CWPartialWrap> mPartialWraps;
  int mLock[3] = {0, 0, 0};
};

// A polygon mesh ("POLY").
class CWMesh : public CWPrimitiveShape {
 public:
  CWMesh();
  CWMesh(const CWMesh& other);
  CWMesh& operator=(const CWMesh&) = delete;
  ~CWMesh() override;
  // A mesh never has partial wraps: does nothing.
  void AddPartialWrap(const CWPartialWrap& wrap) override;
  CWMesh* Clone() const override;
  // At least three vertices.
  bool IsValid() const override;
  // The shape header, vertices (with their texture coordinates when the
  // mesh is textured), normals and faces; a failure adds its text and
  // raises the mesh's name.
  void Write(FILE* file) override;

  // Each answers the new entry's index.
  virtual int AddVertex(float x, float y, float z);
  // Stores the normalised vector.
  virtual int AddNormal(float x, float y, float z);
  virtual int AddTexCoord(float u, float v);
  // A face of the first `count` indices of each array (normals only when
  // given), stored through AddFaceObject. Indices are not checked.
  virtual void AddFace(uint16_t count, const int16_t* vertexIndices, const int16_t* normalIndices);
  virtual void AddFaceObject(const CWFace& face);
  // Empties the four lists.
  virtual void Clear();

  std::vector<CWCoord> mVertices;
  std::vector<CWCoord> mNormals;
  std::vector<CWCoord> mTexCoords;
  std::vector<CWFace*> mFaces;  // owned
};

class CWActionParam : public CWScriptObject {
 public:
  CWActionParam() = default;
  CWActionParam(const CWActionParam&) = default;
  virtual void SetValue(float value);
  virtual void SetPosition(float x, float y, float z);
  virtual void SetRotation(float x, float y, float z);
  virtual void SetScale(float x, float y, float z);
  // Ten floats, no name.
  void Write(FILE* file) override;
  CWActionParam* Clone() const override;

  float mValue = 1.0f;
  CWCoord mPosition{0, 0, 0};
  CWCoord mRotation{0, 0, 0};
  CWCoord mScale{1, 1, 1};
};

// An action attached to a part.
class CWActionUnit : public CWScriptObject {
 public:
  CWActionUnit() = default;
  CWActionUnit(const CWActionUnit& other);
  CWActionUnit& operator=(const CWActionUnit&) = delete;
  ~CWActionUnit() override;
  virtual void AddParam(const CWActionParam& param);
  virtual void ClearParams();
  virtual void SetParamA(int16_t value);
  virtual void SetParamB(uint16_t value);
  // which 10 to 13 sets text 0 to 3; other values do nothing.
  virtual void SetText(int which, const char* text);
  // Nothing without parameters.
  void Write(FILE* file) override;
  CWActionUnit* Clone() const override;

  int16_t mParamA = 3;
  uint16_t mParamB = 1;
  std::vector<CWActionParam*> mParams;  // owned
  CWString mTexts[4];
};

class CWSensorUnit : public CWScriptObject {
 public:
  CWSensorUnit() = default;
  CWSensorUnit(const CWSensorUnit&) = default;
  virtual void SetPosition(float x, float y, float z);
  virtual void SetSize(float x, float y, float z);
  void Write(FILE* file) override;
  CWSensorUnit* Clone() const override;

  CWCoord mPosition{0, 0, 0};
  CWCoord mSize{1, 1, 1};
  int16_t mValue = 0;
};

// A part: a transform, shapes, child parts and an optional action.
class CWFrame : public CWScriptObject {
 public:
  CWFrame() = default;
  CWFrame(const CWFrame& other);
  CWFrame& operator=(const CWFrame&) = delete;
  ~CWFrame() override;
  virtual void SetPosition(float x, float y, float z);
  virtual void SetRotation(float x, float y, float z);
  virtual void SetScale(float x, float y, float z);
  virtual void AddShape(CWPrimitiveShape& shape);
  // An unnamed child is named "新規パーツ" first.
  virtual void AddChild(CWFrame& child);
  // Replaces the action by a copy of `action` (none when null).
  virtual void SetActionUnit(const CWActionUnit* action);
  virtual void ClearActionUnit();
  virtual void AddSprmA(int16_t value);
  virtual void AddSprmB(int16_t value);
  virtual void ClearSprm();
  CWFrame* Clone() const override;
  // Deletes the shapes that are not valid (and null entries), keeping the
  // order of the rest.
  void RemoveInvalidShapes();
  // The part record, children included; a failure adds its text and
  // raises the part's name.
  void Write(FILE* file) override;

  CWCoord mPosition{0, 0, 0};
  CWCoord mRotation{0, 0, 0};
  CWCoord mScale{1, 1, 1};
  CWActionUnit* mAction = nullptr;     // owned
  std::vector<CWPrimitiveShape*> mShapes;  // owned
  std::vector<CWFrame*> mChildren;     // owned
  std::vector<int16_t> mSprmA;
  std::vector<int16_t> mSprmB;
  std::vector<float> mGridA;
  std::vector<float> mGridB;
  std::vector<float> mGridC;
  int mLock[3] = {0, 0, 0};
  int mShown = 1;
  int mLayerFlag = 0;
  int32_t mPmid[2] = {0, 0};
  int32_t mTcdn = 0;
};

// A texture file entry.
class CWTexture : public CWScriptObject {
 public:
  CWTexture() = default;
  explicit CWTexture(const char* path);
  CWTexture(const CWTexture&) = default;
  CWTexture* Clone() const override;
  // The path; empty is an error before anything is written, a path that
  // names no existing file an error after it.
  void Write(FILE* file) override;

  CWString mPath;
};

// The whole scene.
class CWScene : public CWScriptObject {
 public:
  CWScene() = default;
  CWScene(const CWScene&) = delete;
  CWScene& operator=(const CWScene&) = delete;
  ~CWScene() override;

  // Class-wide: text (true) or binary form for every later write.
  virtual void SetTextMode(bool text);
  // 1 when the whole file was written, 0 otherwise (the previous file, if
  // any, then stays; with logging on, the chain goes to the log).
  virtual int WriteFile(const char* path);
  virtual void SetUnit(int16_t unit);
  // An unnamed part is named "新規パーツ" first.
  virtual void SetRootPart(CWFrame& part);
  // The adding operations answer the new entry's index, or -1 when no copy
  // could be stored. Unnamed colours, lights, viewpoints, leads and
  // sensors get a numbered default name first.
  virtual int AddColour(CWMaterial& colour);
  virtual int AddTexture(CWTexture& texture);
  virtual int AddLight(CWScriptObject& light);
  virtual int AddViewpoint(CWScriptObject& viewpoint);
  virtual int AddBackground(CWScriptObject& background);
  virtual int AddLead(CWScriptObject& lead);
  virtual int AddSensor(CWSensorUnit& sensor);
  virtual void SetViewValues(float a, float b);
  virtual void ClearColours();
  virtual void ClearTextures();
  virtual void ClearLights();
  virtual void ClearViewpoints();
  virtual void ClearBackgrounds();
  virtual void ClearLeads();
  virtual void ClearSensors();
  virtual void SetLogErrors(int flag);

  // The sections, in file order.
  virtual void WriteFileHeader(FILE* file);
  virtual void WriteUnit(FILE* file);
  virtual void WriteColours(FILE* file);
  virtual void WriteTextures(FILE* file);
  virtual void WriteParts(FILE* file);
  virtual void WriteLights(FILE* file);
  virtual void WriteViewpoints(FILE* file);
  virtual void WriteBackgrounds(FILE* file);
  virtual void WriteLeads(FILE* file);
  virtual void WriteSensors(FILE* file);
  void WriteGrid(FILE* file);
  void WriteGint(FILE* file);
  void WriteThickness(FILE* file);
  // The whole body; a failure adds its text and raises "シーン".
  void WriteBody(FILE* file);
  void Write(FILE* file) override { WriteBody(file); }

  int32_t mHeader = 4;
  int16_t mUnit = 2;
  std::vector<CWMaterial*> mColours;  // owned
  std::vector<CWTexture*> mTextures;  // owned
  CWFrame* mRootPart = nullptr;       // owned
  float mViewA = 0.0f;
  float mViewB = 0.0f;
  float mGint = -1.0f;
  float mThickness[3] = {-1.0f, -1.0f, -1.0f};
  int mLogErrors = 0;
  std::vector<CWScriptObject*> mViewpoints;   // owned
  std::vector<CWScriptObject*> mLights;       // owned
  std::vector<CWScriptObject*> mBackgrounds;  // owned
  std::vector<CWScriptObject*> mLeads;        // owned
  std::vector<CWSensorUnit*> mSensors;        // owned
  std::vector<float> mGridA;
  std::vector<float> mGridB;
  std::vector<float> mGridC;
};
