#pragma once
// One-time setup of a test suite whose failure fails every test of the suite.
//
// GoogleTest marks all tests of a suite "[  SKIPPED ]" when SetUpTestSuite
// fails, and CTest counts skipped tests as passed, so a suite that could not
// even start would leave the run green. Instead, SetUpTestSuite runs its work
// through Run(), which keeps the reason, and each test's SetUp calls Check(),
// which fails the test with that reason before its body runs.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace vorn::test {

class SuiteSetup {
public:
    // Runs `prepare`; an exception it throws becomes the suite's setup error.
    template <class Prepare>
    void Run(Prepare&& prepare) {
        error_.clear();
        try {
            std::forward<Prepare>(prepare)();
        } catch (const std::exception& e) {
            error_ = *e.what() ? e.what() : "an exception without a message";
        } catch (...) {
            error_ = "an unknown exception";
        }
    }

    // Call from SetUp: a fatal failure there keeps the test body from running.
    void Check() const {
        if (!error_.empty()) FAIL() << "the suite's setup failed: " << error_;
    }

private:
    std::string error_;
};

// Throws the setup error `what` unless `condition` holds.
inline void Require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error(what);
}

}  // namespace vorn::test
