// The two texture dialogs: how a picked texture is laid onto its target
// (199) and the size, style and projection of the texture-layout picture
// export (328).
#pragma once

#include "platform/wx/CTableDialog.h"

// Dialog 199. Projection 0 plane, 1 cylinder, 2 environment map; scaling
// 0 non-uniform, 1 proportional; tiles 1 to 900 each way.
class CTextureEditDialog : public CTableDialog {
 public:
  explicit CTextureEditDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  // Greys the tile and scaling groups (the projection radios stay usable),
  // or enables the projection group and, unless only the plane may be
  // chosen, the tile and scaling groups.
  void EnableOptions(bool disable);

  int mFixedPlane = 0;   // 1: plane mapping with 1 x 1 tiles only
  int mProjection = -1;
  int mScaling = -1;
  unsigned mTilesH = 0;
  unsigned mTilesV = 0;
  int mEnvironment = 0;

 protected:
  void OnInitDialog() override;

 private:
  void OnDefault();
};

// Dialog 328. Display 0 edges only, 1 faces and edges; projection 0 plane,
// 1 cylinder. The sizes take any number; the exporter limits them.
class CUnwrapExportDialog : public CTableDialog {
 public:
  explicit CUnwrapExportDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  unsigned mWidth = 0;
  unsigned mHeight = 0;
  int mDisplay = -1;
  int mProjection = -1;

 protected:
  void OnInitDialog() override;
};
