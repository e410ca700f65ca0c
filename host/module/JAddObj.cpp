/*
 * Passes content writing and reading on to JModuleObj unchanged, and supplies the class name and
 * the copy.
 */
#include "JAddObj.h"

#include <new>

JAddObj::JAddObj() = default;
JAddObj::~JAddObj() = default;

void JAddObj::writeContent(JOutputStream& out) { JModuleObj::writeContent(out); }
void JAddObj::readContent(JDictionary& in) { JModuleObj::readContent(in); }
const char* JAddObj::className() const { return "JAddObj"; }
// With nothrow, a failed allocation of the object gives null instead of an exception.
JObject* JAddObj::clone() const { return new (std::nothrow) JAddObj(*this); }
