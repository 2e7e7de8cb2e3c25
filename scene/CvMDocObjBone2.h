// Scene operations of the body tools that reach a view.
#pragma once

#include <functional>

class CvMBoneObj;
class CvMDocObj;
class CvMGroupObj;

// Calls `visit` with every bone group that CollectBoneGroups(filter) names
// (taken before the first call) and its bone object, in order, until an
// error is pending.
void ForEachBoneGroup(CvMDocObj& doc, int filter, const std::function<void(CvMGroupObj*, CvMBoneObj*)>& visit);
