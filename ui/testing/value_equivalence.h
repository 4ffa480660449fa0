// Equivalent: whether two values are the same value under the value model's
// ordering, the test the codec tests and the fuzz targets use to compare a
// value with what came back from the wire.
#ifndef UI_TESTING_VALUE_EQUIVALENCE_H_
#define UI_TESTING_VALUE_EQUIVALENCE_H_

#include "ui/encodable_value.h"

namespace ui {
namespace testing {

// True when neither value orders before the other, so that both are the same
// map key: 0.0 and -0.0 are, any two NaNs are, an int32 and an int64 of the
// same number are not, and a custom value is only equivalent to itself.
inline bool Equivalent(const EncodableValue& a, const EncodableValue& b) {
  return !(a < b) && !(b < a);
}

}  // namespace testing
}  // namespace ui

#endif  // UI_TESTING_VALUE_EQUIVALENCE_H_
