/*
 * Creates, destroys and prints the content here, where JOutputContent is a complete type.
 */
#include "JOutputStream.h"

#include "JContentJson.h"

JOutputStream::JOutputStream() : content_(std::make_unique<JOutputContent>()) {}

JOutputStream::~JOutputStream() = default;

std::string JOutputStream::text() const { return content_->json.dump(); }
