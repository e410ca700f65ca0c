/*
 * Default bodies for targets that have no use for colour changes.
 */
#include "JGraphicsTarget.h"

JGraphicsTarget::~JGraphicsTarget() = default;

void JGraphicsTarget::colorChanged(const JColor&) {}
