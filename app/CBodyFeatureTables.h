#pragma once
// A skeleton's feature tables read in one call, for the body wizard's
// sources (CBody*.cpp): the feature points' kinds, their pixels on the
// sample picture and their positions.
#include <cstdint>

#include "anim/CvMBoneObj.h"

namespace cbody {

// A skeleton's feature tables, read in one call.
struct FeatureTables {
  int count = 0;
  int cursor = 0;
  uint8_t input = 0;
  int32_t* kinds = nullptr;
  uint32_t* pixels = nullptr;
  CvVec3* positions = nullptr;
};

inline FeatureTables TablesOf(CvMBoneObj* bone) {
  FeatureTables t;
  bone->GetFeatureTables(&t.count, &t.cursor, &t.input, &t.kinds, &t.pixels, &t.positions);
  return t;
}

}  // namespace cbody
