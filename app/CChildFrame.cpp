#include "app/CChildFrame.h"

CChildFrame::CChildFrame(CMdiArea* area, CMorvexDoc* doc, const wxString& title, const wxRect& rect)
    : CMdiChild(area, title, rect), mDocument(doc) {}

CChildFrame::~CChildFrame() = default;
