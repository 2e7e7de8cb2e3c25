// CvRecordSpan: the bytes one record may still use while it is read, the
// smaller of what the stream still holds and what the enclosing record's
// size leaves. Every count read from a record goes through Count or
// ReadCount, so no count can ask for more elements than the record's bytes
// can hold; a record that claims more than is there is a damaged file
// (CvThrowDamaged), never a long read of nothing.
#pragma once

#include <climits>
#include <cstdint>

class CvQFile;

class CvRecordSpan {
 public:
  // limit: the bytes the record may use from here; negative when no
  // enclosing size bounds it (the stream's end then does).
  explicit CvRecordSpan(CvQFile& stream, int64_t limit = -1);

  // Bytes still available to this record.
  int64_t Left();
  // Bytes read since the span was made.
  int64_t Used();
  // Throws a damaged-file error unless `bytes` are left.
  void Need(int64_t bytes);
  // The count itself, when it is 0..maximum and count x unitBytes are left;
  // otherwise a damaged-file error.
  int Count(int count, int unitBytes, int maximum = INT_MAX);
  // Reads a count from the stream and checks it as Count does.
  int ReadCount(int unitBytes, int maximum = INT_MAX);
  // Reads a length from the stream: 0 up to the bytes left, else damaged.
  int ReadLength();
  // Skips n bytes (nothing when n is not positive); more than are left is a
  // damaged file.
  void Skip(int64_t n);
  // Skips what is left of a bounded record: the part newer writers add.
  void SkipRest();

 private:
  CvQFile& mStream;
  bool mBounded;
  int64_t mStartLeft;  // BytesLeft() when the span was made
  int64_t mEndLeft;    // BytesLeft() at which the record ends
};
