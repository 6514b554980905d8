#pragma once
// The one error type of the publisher: a message for the operator, reported
// once by main.
#include <stdexcept>
#include <string>

namespace vorn::publish {

class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line that cannot be used; main prints the usage after it.
class UsageError : public PublishError {
public:
    using PublishError::PublishError;
};

}  // namespace vorn::publish
