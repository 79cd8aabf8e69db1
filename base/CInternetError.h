#pragma once
#include <stdexcept>

// A transport failure passed on to the operation the reader started, which shows its text.
class CInternetError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
