// A C++14 translation unit that includes the layer: the one error it gets
// must say which standard the layer needs.
#include "tarn_ci_compiler.hpp"

int main() {
    return 0;
}
