/*
 * Hands debug text on unchanged; JDebugChannel::write turns null into empty text.
 */
#include "JComponent.h"

#include "JDebugChannel.h"

void JComponent::debug(const char* text) { JDebugChannel::write(text); }
