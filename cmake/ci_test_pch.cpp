// The translation unit that precompiles the test headers (ci_test_pch).
