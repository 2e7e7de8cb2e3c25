/*
 * Limits the reading of one record by comparing the stream's count of bytes left with the count at
 * which the record ends, so reads made directly on the stream are included.
 */
#include "core/CvRecordSpan.h"

#include <algorithm>

#include "core/CvQFile.h"

// With 100 bytes left and a limit of 30 the record ends at 70 left; a limit past the stream's end
// is clamped to 0.
CvRecordSpan::CvRecordSpan(CvQFile& stream, int64_t limit) : mStream(stream), mBounded(limit >= 0) {
  mStartLeft = stream.BytesLeft();
  mEndLeft = mBounded ? std::max<int64_t>(0, mStartLeft - limit) : 0;
}

int64_t CvRecordSpan::Left() { return std::max<int64_t>(0, mStream.BytesLeft() - mEndLeft); }

int64_t CvRecordSpan::Used() { return mStartLeft - mStream.BytesLeft(); }

void CvRecordSpan::Need(int64_t bytes) {
  // Unbounded, the stream's buffer answers most checks without asking the file.
  if (bytes < 0 || !(mBounded ? bytes <= Left() : mStream.Holds(bytes))) CvThrowDamaged();
}

int CvRecordSpan::Count(int count, int unitBytes, int maximum) {
  if (count < 0 || count > maximum) CvThrowDamaged();
  // Widened to 64 bits first, so a huge count cannot overflow and slip past the check.
  Need(static_cast<int64_t>(count) * unitBytes);
  return count;
}

int CvRecordSpan::ReadCount(int unitBytes, int maximum) {
  int count;
  mStream.ReadInt(count);
  return Count(count, unitBytes, maximum);
}

int CvRecordSpan::ReadLength() {
  int length;
  mStream.ReadInt(length);
  Need(length);
  return length;
}

void CvRecordSpan::Skip(int64_t n) {
  if (n <= 0) return;
  Need(n);
  mStream.SkipBytes(n);
}

void CvRecordSpan::SkipRest() {
  if (mBounded) Skip(Left());
}
