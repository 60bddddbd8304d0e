// The expression unit's settings as callers above the engine see them (the
// unit's live handles and scratch are its own: expr/expr_state.h).
#pragma once

#include <cstdint>

namespace qv {

// --------------------------------------------------------------- settings --
// ExprDecimals: decimal places of a numeric result whose decimals the
// expression does not fix (a literal, a function, arithmetic on them).
// MemoPoolSize: working-pool bytes of an expression whose result is a memo:
// at most MemoPoolSize - 1 characters of the memo are read.
// SoundexLength: length of a SOUNDEX code (also the key length of a SOUNDEX
// index).
struct ExprSettings {
  uint8_t ExprDecimals = 2;
  uint16_t MemoPoolSize = 256;
  uint8_t SoundexLength = 4;
};
extern ExprSettings ExprConfig;
// The names the unit reads them by.
inline uint8_t& ExprDecimals = ExprConfig.ExprDecimals;
inline uint16_t& MemoPoolSize = ExprConfig.MemoPoolSize;
inline uint8_t& SoundexLength = ExprConfig.SoundexLength;

}  // namespace qv
