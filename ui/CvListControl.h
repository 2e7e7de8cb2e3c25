// The lists of the tool windows that the rest of the program reaches
// through gGlobals (layer list, morph list, key-frame list). The core only
// stores the pointers; the program finds the real class with a cast.
#pragma once

class CvListControl {
 public:
  virtual ~CvListControl() = default;
};
