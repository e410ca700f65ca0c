/*
 * Composes the failure message, adding the system's text when an OS error code is given.
 */
#include "JException.h"

#include <system_error>
#include <utility>

JException::JException(std::string message) : message_(std::move(message)) {}

JException::JException(const std::string& what, int osError)
    : message_(what + ": " + std::system_category().message(osError)), osError_(osError) {}

JException::~JException() = default;
