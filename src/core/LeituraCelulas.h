#pragma once

// Reading a database cell as the order modules read an integer or a real number field.

#include "platform/db/Value.h"

namespace vorn {

// A cell as an integer: null is 0, whole numbers as they are, other numbers rounded, text only
// when it is a whole number in the int range. Throws std::runtime_error
// "'<value>' is not a valid integer value" otherwise.
int InteiroDe(const db::Value& Valor);

// A cell as a real number: null is 0. Throws std::runtime_error
// "'<value>' is not a valid floating point value" for a text that is no number.
double RealDe(const db::Value& Valor);

}  // namespace vorn
