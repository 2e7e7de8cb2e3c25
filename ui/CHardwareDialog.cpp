/*
 * Lays out a small dialog from a static item table and links three check boxes to integer members
 * through DoDataExchange. Check 1014 is hidden but still exchanged, so its member goes through the
 * same steps as the visible two.
 */
#include "ui/CHardwareDialog.h"

namespace {

const CDlgItem kItems[] = {
    {1014, kDlgCheck, "消除托拽時產生的余像", 14, 10, 170, 12, kDsHidden},
    {1015, kDlgCheck, "顯示紋理", 14, 26, 170, 12, 0},
    {9001, kDlgStatic, "(重起Morvex時生效)", 28, 40, 150, 10, 0},
    {1069, kDlgCheck, "正確地顯示平行投影", 14, 56, 170, 12, 0},
    {1, kDlgDefButton, "OK", 40, 78, 50, 14, 0},
    {2, kDlgButton, "取消", 100, 78, 50, 14, 0},
};
const CDlgTemplate kTable{307, nullptr, 196, 100, kItems, static_cast<int>(std::size(kItems))};

}  // namespace

CHwAccelDialog::CHwAccelDialog(wxWindow* parent) : CTableDialog(parent, kTable) {}

void CHwAccelDialog::DoDataExchange(CDataExchange& dx) {
  dx.Check(1014, mClearDragTrails);
  dx.Check(1015, mShowTextures);
  dx.Check(1069, mExactParallel);
}
