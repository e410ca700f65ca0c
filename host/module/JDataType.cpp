/*
 * Holds the settings shared by all link data and the rules that match and name kinds by type id.
 */
#include "JDataType.h"

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"

// One character per byte-carrying type, the character being the type's id.
JString JDataType::bstr("\x02\x03");
int JDataType::convertBase = 10;

void JDataType::setValue(int) const {}
void JDataType::setValue(const JBlock&) const {}

// An output of 2 fits an input of 3, but 1 fits only 1; an unknown id fits nothing, not even
// itself.
bool JDataType::compatible(int a, int b) {
  if (a == JIntegerData::id) return b == JIntegerData::id;
  return isBytesType(a) && isBytesType(b);
}

const char* JDataType::typeName(int id) {
  if (id == JIntegerData::id) return "integer";
  if (id == JBytesData::id) return "bytes";
  if (id == JBlockData::id) return "block";
  return "unknown";
}
