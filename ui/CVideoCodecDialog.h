// The codec choice of the AVI save: uncompressed frames or Motion-JPEG with
// a quality from 1 to 100 (the quality edit is enabled for Motion-JPEG
// only). Reached by the core through the dialog bridge (kCvDlgVideoCompressor)
// with the fields "codec" (0 uncompressed, 1 Motion-JPEG) and "quality";
// "width" and "height" give the frame size shown in the dialog.
#pragma once

#include <string>

#include "platform/wx/CTableDialog.h"

class CVideoCodecDialog : public CTableDialog {
 public:
  static constexpr int kDibRadio = 1401;
  static constexpr int kMjpegRadio = 1402;
  static constexpr int kQualityEdit = 1403;
  static constexpr int kSizeText = 1404;

  CVideoCodecDialog(wxWindow* parent, int codec, int quality, int width, int height);
  void DoDataExchange(CDataExchange& dx) override;

  int mCodec = 0;
  int mQuality = 90;

 protected:
  void OnInitDialog() override;

 private:
  void UpdateQualityState();

  std::string mSize;
};
