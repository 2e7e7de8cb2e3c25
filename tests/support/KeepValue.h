// A variable put back to the value it had when the keeper was made, however
// the test scope ends (an ASSERT returning early included).
#pragma once

template <class T>
class KeepValue {
 public:
  explicit KeepValue(T& variable) : mVariable(variable), mSaved(variable) {}
  ~KeepValue() { mVariable = mSaved; }
  KeepValue(const KeepValue&) = delete;
  KeepValue& operator=(const KeepValue&) = delete;

 private:
  T& mVariable;
  T mSaved;
};
