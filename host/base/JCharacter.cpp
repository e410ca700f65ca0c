/*
 * Compares with ASCII ranges directly, so any int, even negative, is accepted.
 */
#include "JCharacter.h"

unsigned char JCharacter::isAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
