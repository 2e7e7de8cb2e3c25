// A whole element list read into an array in list order, for the passes
// that go over every element of a mesh one after the other.
//
// Walking a list costs a wait on memory at each step: the next element is
// known only once the one before it is read. The order the last read of a
// list found on this thread is kept, and the next read of the same list takes
// it as its guess: the links of all the guessed elements are compared on a
// few threads at once (those reads do not wait on one another), and where a
// link differs from the guess the list is walked from there until it meets
// the guess again. Whatever the list went through in between (elements added
// at its front, deleted, spliced, reordered, or another mesh in its place),
// every element handed out was reached through the list's own links, so the
// array is always exactly what a walk gives.
//
// A guessed element may have been destroyed since, and its slot given to
// another element or its block to another pool: a guessed element is read
// only while it is known to be in use. The guess keeps the release count
// of its kind's pool; while the count is the same, every guessed element
// is still the element it was (each was in use when the guess was kept).
// Once slots were given back, each guessed element is first looked up in
// the pool: one not in use is never read and counts as gone; one in use
// (perhaps a new element in an old slot) is read like any other, and a
// link that leads elsewhere only ends a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CvForkJoin.h"
#include "core/CvMElement.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMPoolReleases.h"
#include "core/CvMVertex.h"

// The pool the elements of a kind come from.
inline CvMBlockPool& CvMPoolOf(const CvMVertex*) { return CvMBlockPool::VertexPool(); }
inline CvMBlockPool& CvMPoolOf(const CvMLine*) { return CvMBlockPool::LinePool(); }
inline CvMBlockPool& CvMPoolOf(const CvMFace*) { return CvMBlockPool::FacePool(); }

template <class T>
class CvMListOrder {
 public:
  // The elements of `list` in list order, compared with the guess in `parts`
  // slices. The array is this thread's and stays as it is until the next
  // read of a list of the same kind on this thread.
  static const std::vector<T*>& Read(const CvMElementList<T>& list, int parts) {
    Kept& k = TheKept();
    if (k.list != &list || k.order.empty()) {
      Walk(list.First(), k.order);
    } else if (Hopeless(k.order, k.releases != Releases())) {
      Walk(list.First(), k.order);
    } else {
      Mend(list, parts, k);
    }
    k.list = &list;
    k.releases = Releases();
    return k.order;
  }

  // The order of the last read of `list` on this thread, when there is one
  // worth trying: a guess, which the list may no longer follow. Only while
  // no element of the kind was given back since, so that the caller may
  // read every guessed element (null otherwise: Read mends the order then).
  static const std::vector<T*>* Guess(const CvMElementList<T>& list) {
    const Kept& k = TheKept();
    if (k.list != &list || k.order.empty() || k.releases != Releases() || Hopeless(k.order, false)) return nullptr;
    return &k.order;
  }
  // Whether an order of `list` is kept on this thread, which Read mends.
  static bool HasOrder(const CvMElementList<T>& list) {
    const Kept& k = TheKept();
    return k.list == &list && !k.order.empty();
  }

  // Keeps `order`, the walk of `list` just read another way, as the guess
  // of the next read.
  static void Keep(const CvMElementList<T>& list, const std::vector<T*>& order) {
    Kept& k = TheKept();
    k.list = &list;
    k.order = order;
    k.releases = Releases();
  }

  // The array to fill with the walk of `list` just read another way, kept
  // as the guess of the next read. The caller must fill it whole, with no
  // element given back to the pool meanwhile.
  static std::vector<T*>& Fill(const CvMElementList<T>& list) {
    Kept& k = TheKept();
    k.list = &list;
    k.releases = Releases();
    return k.order;
  }

  // Drops the guess (an order filled only in part).
  static void Drop() { TheKept().list = nullptr; }

  // Forgets this thread's guesses (tests; a read without a guess walks).
  static void Forget() {
    Kept& k = TheKept();
    k.list = nullptr;
    k.order = {};
    k.next = {};
  }

 private:
  // How far past the guess's next element a link may land and still be met:
  // a few elements deleted in a row are stepped over.
  static constexpr size_t kReach = 16;
  // How many places ahead the guessed elements are asked for from memory.
  static constexpr size_t kAhead = 8;

  struct Kept {
    const CvMElementList<T>* list = nullptr;
    std::vector<T*> order;
    std::vector<T*> next;  // the next order is built here
    uint64_t releases = 0;  // of the pool, when the order was kept
  };

  static CvMBlockPool& Pool() { return CvMPoolOf(static_cast<const T*>(nullptr)); }
  static uint64_t Releases() { return CvMPoolReleases(Pool()); }
  // Whether a guessed element may be read: always while nothing was given
  // back since the guess was kept, else when its slot is in use.
  static bool Readable(const T* e, bool check) { return !check || Pool().IsInUse(e); }

  static Kept& TheKept() {
    thread_local Kept kept;
    return kept;
  }

  // A plain walk from `e`, appended to `out`. Elements mostly follow one
  // another down through their pool's slots: the slot a few places on is
  // asked for early (a guess that never faults).
  static void Walk(T* e, std::vector<T*>& out, bool clear = true) {
    if (clear) out.clear();
    for (; e != nullptr; e = static_cast<T*>(e->mNext)) {
      __builtin_prefetch(reinterpret_cast<const char*>(e) - 8 * sizeof(T));
      out.push_back(e);
    }
  }

  // A guess whose links mostly lead elsewhere (another list's elements, or
  // elements since destroyed and made anew) costs more to mend than a walk:
  // a sample of its links tells.
  static bool Hopeless(const std::vector<T*>& guess, bool check) {
    constexpr size_t kSample = 64;
    const size_t n = guess.size();
    if (n < 4 * kSample) return false;
    size_t held = 0;
    for (size_t s = 0; s < kSample; ++s) {
      const size_t i = (n - 1) * s / kSample;
      if (Readable(guess[i], check) && guess[i]->mNext == guess[i + 1] && !guess[i]->IsDestroyed()) ++held;
    }
    return held < kSample / 2;
  }

  static void Mend(const CvMElementList<T>& list, int parts, Kept& k) {
    const std::vector<T*>& guess = k.order;
    const size_t n = guess.size();
    // Where a guessed element's link leaves the guess, and the elements
    // deleted or destroyed since (skipped when the walk looks for its place
    // in the guess again).
    if (parts < 1) parts = 1;
    std::vector<std::vector<size_t>> breaks(static_cast<size_t>(parts));
    std::vector<uint8_t> gone(n);
    const bool check = k.releases != Releases();
    CvForkJoin(parts, [&](int part, int count) {
      const size_t from = CvSlice(n, part, count);
      const size_t to = CvSlice(n, part + 1, count);
      std::vector<size_t>& own = breaks[static_cast<size_t>(part)];
      for (size_t i = from; i < to; ++i) {
        const T* e = guess[i];
        if (!Readable(e, check)) {
          // Given back: never read, and no run goes through it.
          own.push_back(i);
          gone[i] = 1;
          continue;
        }
        if (i + kAhead < to) __builtin_prefetch(guess[i + kAhead]);
        const CvMElement* expected = i + 1 < n ? guess[i + 1] : nullptr;
        if (e->mNext != expected) own.push_back(i);
        gone[i] = e->IsDeleted() || e->IsDestroyed() ? 1 : 0;
      }
    });

    std::vector<T*>& out = k.next;
    out.clear();
    out.reserve(n);
    size_t part = 0, at = 0;  // the next break: breaks[part][at]
    auto nextBreakFrom = [&](size_t i) -> size_t {
      for (; part < breaks.size(); ++part, at = 0) {
        const std::vector<size_t>& b = breaks[part];
        while (at < b.size() && b[at] < i) ++at;
        if (at < b.size()) return b[at];
      }
      return n - 1;  // no break left: the guess's last element ends the list
    };
    size_t j = 0;  // where the guess goes on
    for (T* cur = list.First(); cur != nullptr;) {
      while (j < n && gone[j]) ++j;
      size_t found = n;
      for (size_t i = j; i < n && i < j + kReach; ++i) {
        if (guess[i] == cur) {
          found = i;
          break;
        }
      }
      if (found == n) {
        out.push_back(cur);
        cur = static_cast<T*>(cur->mNext);
        continue;
      }
      // cur is on the list: the guess holds from it to the next break.
      const size_t end = nextBreakFrom(found);
      out.insert(out.end(), guess.begin() + static_cast<std::ptrdiff_t>(found),
                 guess.begin() + static_cast<std::ptrdiff_t>(end) + 1);
      cur = static_cast<T*>(guess[end]->mNext);
      j = end + 1;
    }
    k.order.swap(k.next);
  }
};
