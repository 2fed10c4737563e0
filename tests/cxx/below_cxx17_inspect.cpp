// A C++14 translation unit that includes the inspection library's C++ form:
// the one error it gets must say which standard it needs.
#include "tarn_ci_inspect.hpp"

int main() {
    return 0;
}
