// The AVX2 searches for line ends and page breaks that the printout's page
// counts use: whether this processor runs them, and whether they run
// unless told (THORNKEEPER_VECTOR=baseline keeps the plain ones).
#ifndef THORNKEEPER_BASE_WIDE_SEARCH_H_
#define THORNKEEPER_BASE_WIDE_SEARCH_H_

namespace tk {

// AVX2 and POPCNT, on x86-64; never elsewhere.
bool avx2SearchRuns();
// Where they run and THORNKEEPER_VECTOR does not name the baseline loop;
// read once.
bool avx2SearchChosen();

}  // namespace tk

#endif  // THORNKEEPER_BASE_WIDE_SEARCH_H_
