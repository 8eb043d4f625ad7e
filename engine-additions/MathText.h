#pragma once

#include <string>

#include "engine-additions/MathNode.h"

namespace tf {

// A formula read as one line of text, for search, the reading position and
// plain-text output: scripts and fractions kept apart ("x^2", "a/b", "√x",
// "(1, 2; 3, 4)" for a matrix in parentheses). The formula's `alttext` is its
// text when it gives one.
class MathText {
public:
    static std::string linear(const MathNode& math);
};

} // namespace tf
